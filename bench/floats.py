# Float arithmetic: the Mandelbrot set on a grid; multiply, add, subtract, compare on 64-bit floats.
size = 350
limit = 50
inside = 0
steps = 0
for y in range(size):
    ci = 2.0 * y / size - 1.0
    for x in range(size):
        cr = 2.5 * x / size - 2.0
        zr = 0.0
        zi = 0.0
        n = 0
        while n < limit and zr * zr + zi * zi <= 4.0:
            real = zr * zr - zi * zi + cr
            zi = 2.0 * zr * zi + ci
            zr = real
            n += 1
        steps += n
        if n == limit:
            inside += 1
print(inside, steps)

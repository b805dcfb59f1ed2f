-- Float arithmetic: the Mandelbrot set on a grid; multiply, add, subtract, compare on 64-bit floats.
local size = 350
local limit = 50
local inside = 0
local steps = 0
for y = 0, size - 1 do
    local ci = 2.0 * y / size - 1.0
    for x = 0, size - 1 do
        local cr = 2.5 * x / size - 2.0
        local zr = 0.0
        local zi = 0.0
        local n = 0
        while n < limit and zr * zr + zi * zi <= 4.0 do
            local real = zr * zr - zi * zi + cr
            zi = 2.0 * zr * zi + ci
            zr = real
            n = n + 1
        end
        steps = steps + n
        if n == limit then
            inside = inside + 1
        end
    end
end
print(inside .. " " .. steps)

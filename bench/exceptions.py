# Exceptions: raised and caught in a loop, across calls, with a finally block.
def check(n):
    if n % 3 == 0:
        raise ValueError("multiple of three")
    return n

def outer(n):
    return check(n) + 1

caught = 0
finals = 0
total = 0
for i in range(2000000):
    try:
        total += outer(i)
    except ValueError as e:
        caught += 1
    finally:
        finals += 1
print(total % 1000003, caught, finals)

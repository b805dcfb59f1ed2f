def f():
    print(math.pi > 3)
    import math
import math
f()

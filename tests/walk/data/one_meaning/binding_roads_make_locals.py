def attempt(f):
    try:
        f()
    except NameError:
        print("捕获", "找不到这个名字")
class C:
    def __enter__(self):
        return 1
    def __exit__(self, *exc):
        pass
v = 0
def loop_variable():
    print(v)
    for v in [1]:
        pass
def unpack():
    print(v)
    v, *w = [1, 2]
def unpack_loop():
    print(v)
    for v, w in [[1, 2]]:
        pass
def with_as():
    print(v)
    with C() as v:
        pass
def except_as():
    print(v)
    try:
        raise ValueError("x")
    except ValueError as v:
        pass
def import_alias():
    print(v)
    import math as v
def function_name():
    print(v)
    def v():
        return 1
def class_name():
    print(v)
    class v:
        pass
def compound():
    v += 1
for f in [loop_variable, unpack, unpack_loop, with_as, except_as, import_alias, function_name, class_name, compound]:
    attempt(f)
print(v)

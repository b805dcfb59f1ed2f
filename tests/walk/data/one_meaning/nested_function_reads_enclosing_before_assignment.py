def outer():
    def middle():
        def inner():
            return s0
        return inner()
    print(middle())
    s0 = "L"
s0 = "G"
outer()

class Base:
    pass
def f():
    class Sub(Base):
        pass
    Base = 1
f()

"""Operations the list suites apply alike to a wrapper and to the plain list
that serves as its oracle. The in-place operators return the operand, so a
case can compare what `x += other` left behind; setitem and delitem make a
case of a key, called with the list and the suite's element maker `e`."""


def iadd(x, other):
    x += other
    return x


def imul(x, factor):
    x *= factor
    return x


def setitem(key, value):
    """x[key] = value, or value(e) when value makes the item."""
    def run(x, e):
        x[key] = value(e) if callable(value) else value
    return run


def delitem(key):
    def run(x, e):
        del x[key]
    return run

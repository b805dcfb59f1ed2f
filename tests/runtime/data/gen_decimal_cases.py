#!/usr/bin/env python3
"""Writes decimal_cases.tsv, the table that decimal_test.cpp checks.

Every case is computed twice: by a small model of our decimal rules written
with Python's unbounded integers, and by Python's own `decimal` module in a
28-digit, half-even context with the widest exponent range. The model's answer
is the expected one. Where the two disagree, the disagreement must be one of
the known, deliberate differences listed in REASONS (otherwise this script
stops: the model would be wrong), and the case carries that reason as a note:

  carry      Rounding 29 nines carries to 10^28, which is kept with 29 digits
             instead of being rounded again.
  divstrip   A quotient keeps the exponent that the guard digits, the
             precision limit and the strip of fraction zeros (which stops at
             scale 0) leave, not Python's preferred exponent: 1E+5 / 1 is
             100000, 1.00 / 1 is 1, 0.00 / 3 is 0, and 123456789 / 1E-20
             keeps 28 digits.
  double     Division rounds twice: once to 30 guard digits past the
             exponent difference, then to 28 significant digits.
  guard      The 30 guard digits count from the exponent difference, so a
             quotient far below 1 keeps fewer than 28 significant digits.
  powstep    A power is rounded after every multiplication of
             square-and-multiply (and a negative power rounds the reciprocal
             first), not once at the end.
  zerotext   A zero is written with all its fraction zeros (0.0000000, not
             0E-7).
  negzero    There is no negative zero.
  zeropow    Any decimal to the power 0 is 1, zero included (Python refuses 0 ** 0).
  grammar    The parser accepts only digits, one point and an int32 exponent
             (no underscores, no nan/inf).
  range      Results whose exponent or adjusted exponent leaves int32 answer
             none.
  work       Exact floor division, remainder and rescaling refuse to append
             more than 1000000 zero digits.
  truncexact Floor division and remainder are exact, not limited to 28 digits
             (Python gives up when the quotient needs more).

Run from anywhere: python3 gen_decimal_cases.py (writes next to itself).
"""

import decimal
import os
import random
import re

PREC = 28
I32MIN, I32MAX = -(2**31), 2**31 - 1
MAX_SCALE_UP = 1000000
GUARD = 30

REASONS = {
    "carry", "divstrip", "double", "guard", "powstep", "zerotext", "negzero",
    "grammar", "range", "work", "truncexact", "zeropow",
}

REF = decimal.Context(prec=PREC, rounding=decimal.ROUND_HALF_EVEN,
                      Emax=decimal.MAX_EMAX, Emin=decimal.MIN_EMIN,
                      traps=[decimal.InvalidOperation, decimal.DivisionByZero])
WIDE = decimal.Context(prec=decimal.MAX_PREC, rounding=decimal.ROUND_HALF_EVEN,
                       Emax=decimal.MAX_EMAX, Emin=decimal.MIN_EMIN,
                       traps=[decimal.InvalidOperation, decimal.DivisionByZero])
decimal.setcontext(WIDE.copy())  # abs() and friends must not overflow either

# ---- the model: a value is (signed coefficient, scale) ------------------------


def ndigits(m):
    return len(str(abs(m))) if m else 0


def finish(c, s):
    if s < I32MIN or s > I32MAX:
        return None
    if c != 0 and s + ndigits(c) - 1 > I32MAX:
        return None
    return (c, s)


def round_off(m, k, mode):
    """Drop k >= 1 digits of the magnitude m, rounding."""
    if k > ndigits(m) + 1:
        return 0
    d = 10**k
    q, r = divmod(m, d)
    if 2 * r > d or (2 * r == d and (mode == "up" or q % 2 == 1)):
        q += 1
    return q


def signed(neg, m):
    return -m if neg else m


def limit(c, s):
    n = ndigits(c)
    if n <= PREC:
        return (c, s)
    return (signed(c < 0, round_off(abs(c), n - PREC, "even")), s + n - PREC)


def strip(c, s):
    if s >= 0:
        return (c, s)
    if c == 0:
        return (0, 0)
    while s < 0 and c % 10 == 0:
        c //= 10
        s += 1
    return (c, s)


def m_add(a, b):
    (ca, sa), (cb, sb) = a, b
    if max(sa, sb) - min(sa, sb) > 100000:
        return None  # beyond what the model computes exactly; see huge_sum_cases
    s = min(sa, sb)
    c = ca * 10 ** (sa - s) + cb * 10 ** (sb - s)
    return finish(*limit(c, s))


def m_sub(a, b):
    return m_add(a, (-b[0], b[1]))


def m_mul(a, b):
    return finish(*limit(a[0] * b[0], a[1] + b[1]))


def m_div_steps(a, b):
    """The quotient and the digit count before the precision limit."""
    (ca, sa), (cb, sb) = a, b
    if cb == 0:
        return None, 0
    q, r = divmod(abs(ca) * 10**GUARD, abs(cb))
    if 2 * r > abs(cb) or (2 * r == abs(cb) and q % 2 == 1):
        q += 1
    c = signed((ca < 0) != (cb < 0), q)
    before = ndigits(c)
    return finish(*strip(*limit(c, sa - sb - GUARD))), before


def m_div(a, b):
    return m_div_steps(a, b)[0]


def m_pow(x, n):
    if n == 0:
        return (1, 0)
    if n < 0:
        x = m_div((1, 0), x)
        if x is None:
            return None
        n = -n
    result = (1, 0)
    while True:
        if n & 1:
            result = m_mul(result, x)
            if result is None:
                return None
        n >>= 1
        if n == 0:
            return result
        x = m_mul(x, x)
        if x is None:
            return None


def to_ref(v):
    c, s = v
    return decimal.Decimal((1 if c < 0 else 0, tuple(int(ch) for ch in str(abs(c))), s))


def m_trunc(a, b):
    (ca, sa), (cb, sb) = a, b
    if cb == 0:
        return None
    s = min(sa, sb)
    if abs(to_ref(a)) < abs(to_ref(b)):
        return (0, 0), (ca * 10 ** (sa - s), s)
    if max(sa - s, sb - s) > MAX_SCALE_UP:
        return None
    A, B = ca * 10 ** (sa - s), cb * 10 ** (sb - s)
    q = signed((A < 0) != (B < 0), abs(A) // abs(B))
    return (q, 0), (A - q * B, s)


def m_quot(a, b):
    r = m_trunc(a, b)
    return None if r is None else r[0]


def m_rem(a, b):
    r = m_trunc(a, b)
    return None if r is None else r[1]


def m_cmp(a, b):
    x, y = to_ref(a), to_ref(b)
    return -1 if x < y else (1 if x > y else 0)


def m_rescale(x, t, mode):
    c, s = x
    if t == s:
        return x
    if t < s:
        if c != 0 and s - t > MAX_SCALE_UP:
            return None
        return finish(c * 10 ** (s - t), t)
    return finish(signed(c < 0, round_off(abs(c), t - s, mode)), t)


def m_i64(x):
    c, s = strip(*x)
    if s < 0:
        return None
    v = c * 10**s
    return v if -(2**63) <= v < 2**63 else None


def m_str(v):
    c, s = v
    digits = "0" * max(-s, 1) if c == 0 else str(abs(c))
    if c == 0 and -s > MAX_SCALE_UP:
        digits = "0"
    n = len(digits)
    e = s + n
    out = "-" if c < 0 else ""
    if s > 0 or e < -5:
        out += digits[0] + ("." + digits[1:] if n > 1 else "") + "E" + ("+" if e - 1 >= 0 else "") + str(e - 1)
    elif e <= 0:
        out += "0." + "0" * (-e) + digits
    elif e < n:
        out += digits[:e] + "." + digits[e:]
    else:
        out += digits
    return out


SPACES = "\t\n\v\f\r \x85\xa0\u1680\u2028\u2029\u202f\u205f\u3000" + "".join(chr(c) for c in range(0x2000, 0x200B))


def m_parse(text):
    t = text.strip(SPACES)
    if not t:
        return None
    neg = False
    if t[0] in "+-":
        neg = t[0] == "-"
        t = t[1:]
    exp = 0
    cut = min([i for i in (t.find("e"), t.find("E")) if i >= 0], default=-1)
    if cut >= 0:
        ex = t[cut + 1:]
        t = t[:cut]
        body = ex[1:] if ex[:1] in ("+", "-") else ex
        if not body or not all("0" <= ch <= "9" for ch in body):
            return None
        exp = int(ex)
        if exp < I32MIN or exp > I32MAX:
            return None
    ip, dot, fp = t.partition(".")
    if not ip and not fp:
        return None
    if not all("0" <= ch <= "9" for ch in ip + fp):
        return None
    c = int(ip + fp)
    s = exp - len(fp)
    if s < I32MIN:
        return None
    return finish(signed(neg, c), s)


# ---- the reference --------------------------------------------------------------


def ref_text(d):
    return str(d)


def r_guard(fn):
    try:
        return fn()
    except (decimal.DivisionByZero, decimal.InvalidOperation, ZeroDivisionError):
        return None


# ---- case table -------------------------------------------------------------------

rows = []


def emit(op, args, expected, reference, note_hint=None):
    note = ""
    if expected != reference:
        note = note_hint(expected, reference) if callable(note_hint) else note_hint
        if note not in REASONS:
            raise SystemExit(f"unexplained difference: {op} {args}: model {expected!r}, python {reference!r} ({note})")
    for a in args:
        assert "\t" not in a and "\n" not in a, (op, args)
    rows.append("\t".join([op, *args, expected, note]))


def classify(op, got, e, r, x=None, y=None):
    """The reason the model's text e differs from Python's text r."""
    if e == "none":
        return "work" if op in ("quot", "rem") or op.startswith("rescale") else "range"
    if op in ("quot", "rem") and x is not None:
        # Python rounds these to its precision, or refuses when the quotient
        # needs more digits; computed without a precision limit they agree.
        wide = ref_text({"quot": WIDE.divide_int, "rem": WIDE.remainder}[op](x, y))
        if wide != r:
            sub = classify(op, got, e, wide)
            return "truncexact" if sub == "" else sub
    if r == "none":
        return "?"
    if e == r:
        return ""
    if same_value(e, r):
        if got[0] == 0:
            return "negzero" if r.startswith("-") else "zerotext"
        if abs(got[0]) == 10**PREC:
            return "carry"
        if op == "div":
            if x is not None and m_div_steps(m_parse(str(x)), m_parse(str(y)))[1] <= PREC:
                return "guard"
            return "divstrip"
        return "?"
    if op == "div":
        if x is None:  # a negative power: the reciprocal, then the steps
            return "powstep"
        _, before = m_div_steps(m_parse(str(x)), m_parse(str(y)))
        return "guard" if before <= PREC else "double"
    if op == "pow":
        return "powstep"
    return "?"


def text_of(v):
    return "none" if v is None else m_str(v)


def same_value(x, y):
    try:
        return decimal.Decimal(x).compare_total(decimal.Decimal(y)) == 0 or decimal.Decimal(x) == decimal.Decimal(y)
    except decimal.InvalidOperation:
        return False


def arith_case(op, a, b):
    """a, b model values."""
    ta, tb = m_str(a), m_str(b)
    assert m_parse(ta) == a and m_parse(tb) == b, (ta, tb)
    x, y = to_ref(a), to_ref(b)
    if op == "add":
        got, ref = m_add(a, b), r_guard(lambda: REF.add(x, y))
    elif op == "sub":
        got, ref = m_sub(a, b), r_guard(lambda: REF.subtract(x, y))
    elif op == "mul":
        got, ref = m_mul(a, b), r_guard(lambda: REF.multiply(x, y))
    elif op == "div":
        got, ref = m_div(a, b), r_guard(lambda: REF.divide(x, y))
    elif op == "quot":
        got, ref = m_quot(a, b), r_guard(lambda: REF.divide_int(x, y))
    elif op == "rem":
        got, ref = m_rem(a, b), r_guard(lambda: REF.remainder(x, y))
    elif op == "cmp":
        got = m_cmp(a, b)
        emit(op, [ta, tb], str(got), str(int(x.compare(y))))
        return
    else:
        raise ValueError(op)
    expected = text_of(got)
    reference = "none" if ref is None else ref_text(ref)

    emit(op, [ta, tb], expected, reference, lambda e, r: classify(op, got, e, r, x, y))


def pow_case(a, n):
    ta = m_str(a)
    got = m_pow(a, n)
    x = to_ref(a)
    ref = r_guard(lambda: REF.power(x, n))
    expected = text_of(got)
    reference = "none" if ref is None else ref_text(ref)

    emit("pow", [ta, str(n)], expected, reference,
         lambda e, r: "zeropow" if n == 0 else classify("div" if n < 0 else "pow", got, e, r))


def parse_case(text):
    got = m_parse(text)
    try:
        ref = ref_text(decimal.Decimal(text))
        if not decimal.Decimal(text).is_finite():
            ref = "nan/inf"
    except decimal.InvalidOperation:
        ref = "invalid"
    expected = "invalid" if got is None else m_str(got)

    def why(e, r):
        if e == "invalid":
            in_grammar = re.fullmatch(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", text.strip(SPACES), re.ASCII)
            return "range" if in_grammar else "grammar"
        if r in ("invalid", "nan/inf"):
            return "?"
        return classify("parse", got, e, r)

    emit("parse", [text], expected, ref, why)


def str_case(c, s):
    expected = m_str((c, s))
    ref = ref_text(to_ref((c, s)))
    emit("str", [str(c), str(s)], expected, ref, lambda e, r: classify("str", (c, s), e, r))


def limit_case(a):
    got = limit(*a)
    expected = m_str(got)
    ref = ref_text(REF.plus(to_ref(a)))
    emit("limit", [m_str(a)], expected, ref, lambda e, r: classify("limit", got, e, r))


def rescale_case(a, t, mode):
    got = m_rescale(a, t, mode)
    rounding = decimal.ROUND_HALF_EVEN if mode == "even" else decimal.ROUND_HALF_UP
    ctx = WIDE.copy()
    ctx.rounding = rounding
    ref = r_guard(lambda: ctx.quantize(to_ref(a), decimal.Decimal((0, (1,), t))))
    reference = "none" if ref is None else ref_text(ref)
    emit("rescale_" + mode, [m_str(a), str(t)], text_of(got), reference,
         lambda e, r: classify("rescale", got, e, r))


def i64_case(a):
    got = m_i64(a)
    x = to_ref(a)
    ref = "none"
    if x == x.to_integral_value() and -(2**63) <= int(x) < 2**63:
        ref = str(int(x))
    emit("i64", [m_str(a)], "none" if got is None else str(got), ref)


# ---- random operands ----------------------------------------------------------------

rng = random.Random(20240611)


def rand_coeff(max_digits=40):
    r = rng.random()
    if r < 0.08:
        return 0
    n = rng.choice([1, 1, 2, 3, 4, 6, 9, 10, 14, 18, 19, 27, 28, 28, 29, 30, 35, max_digits])
    if r < 0.18:
        c = 10**n - 1  # all nines
    elif r < 0.26:
        c = 10 ** (n - 1)
    elif r < 0.34:
        c = rng.randrange(10 ** (n - 1), 10**n) // 10 * 10 + 5
    else:
        c = rng.randrange(10 ** (n - 1), 10**n)
    return signed(rng.random() < 0.4, c)


def rand_value(lo=-40, hi=15, max_digits=40):
    c = rand_coeff(max_digits)
    return (c, rng.randint(lo, hi))


def main():
    # Operators, the worked examples first.
    for a, b in [("0.1", "0.2"), ("1.10", "2.205"), ("2.50", "0.50"),
                 ("1000000000000000000000000002", "0.5"), ("1000000000000000000000000003", "0.5"),
                 ("9999999999999999999999999999", "0.5"), ("9999999999999999999999999999", "1"),
                 ("1E+100", "-1"), ("1E+40", "1E-40"), ("-1E+40", "1E-40"), ("1E+60", "-0.5"),
                 ("0.00", "0E+5"), ("0E-3", "0"), ("5E+3", "0E-10"), ("-2", "2"),
                 ("9999999999999999999999999999E+2147483620", "9999999999999999999999999999E+2147483620"),
                 ("1E+2147483647", "-1E+2147483647"), ("1E-2147483648", "1E-2147483648")]:
        arith_case("add", m_parse(a), m_parse(b))
        arith_case("sub", m_parse(a), m_parse(b))
    for a, b in [("1.5", "2"), ("-0.5", "0.5"), ("1E+2000000000", "1E+2000000000"),
                 ("1E-2000000000", "1E-2000000000"), ("0E-2000000000", "0E-2000000000"),
                 ("99999999999999", "99999999999999"), ("3.14159265358979323846264338327950", "2"),
                 ("99999999999999999", "100000000000000000000000000000")]:
        arith_case("mul", m_parse(a), m_parse(b))
    odd_x = 10**27 + 1  # an odd 28-digit quotient that sits 1/b below a half
    b_dr = 2 * 10**31
    for a, b in [("1", "3"), ("2", "3"), ("1", "8"), ("1", "4"), ("6", "2"), ("-1", "3"), ("-2", "3"),
                 ("1", "9999999999999999999999999999"), ("1E+5", "1"), ("1.00", "1"), ("0.00", "3"),
                 ("0", "-5"), ("5", "0"), ("7", "-7"), ("1", "7E+40"), ("123456789", "1E-20"),
                 (str(odd_x * b_dr + b_dr // 2 - 1), str(b_dr)),
                 ("-" + str(odd_x * b_dr + b_dr // 2 - 1), str(b_dr)),
                 ("1E-2147483648", "1E+10"), ("1E+2147483647", "1E-10"),
                 # ties at the last guard digit: only an odd quotient moves
                 ("1", "2" + "0" * 30), ("3", "2" + "0" * 30), ("-3", "2" + "0" * 30), ("9", "2" + "0" * 30),
                 ("1", str(2**31)), ("3", str(2**31)), ("-3", str(2**31))]:
        arith_case("div", m_parse(a), m_parse(b))
    for a, b in [("-7", "2"), ("7", "-2"), ("7.5", "2"), ("-7.5", "2.00"), ("1E+100", "3"),
                 ("1", "1E+999999999"), ("1E+1000001", "3"), ("0", "3"), ("5", "0"),
                 ("12345678901234567890123456789012345", "7"), ("0.000", "1E+10")]:
        arith_case("quot", m_parse(a), m_parse(b))
        arith_case("rem", m_parse(a), m_parse(b))
    for a, b in [("1.0", "1.00"), ("-2", "1"), ("-1", "-2"), ("0", "-0.00"), ("1E+999999999", "1"),
                 ("1E+10", "10000000000.0"), ("-0.1", "0"), ("123.456", "123.4560001")]:
        arith_case("cmp", m_parse(a), m_parse(b))

    for _ in range(400):
        op = rng.choice(["add", "sub", "mul", "div", "cmp", "quot", "rem"])
        a, b = rand_value(), rand_value()
        arith_case(op, a, b)
    # Sums whose operands lie far apart, where the low one only decides rounding.
    for _ in range(150):
        a = rand_value(-10, 10)
        gap = rng.choice([25, 28, 29, 30, 31, 33, 40, 60, 90, 150])
        b = (rand_coeff(12) or 1, a[1] - gap - rng.randint(0, 12))
        if rng.random() < 0.5:
            a, b = b, a
        arith_case(rng.choice(["add", "sub"]), a, b)
    # Divisions with long operands, where the double rounding can show.
    for _ in range(120):
        a = rand_value(-20, 5, 60)
        b = rand_value(-20, 5, 35)
        arith_case("div", a, b)
    # Sums too far apart for the model to scale exactly: the reference decides,
    # up to the carry that is kept with 29 digits.
    for a, b, expected in [("1E+999999999", "1", "1.000000000000000000000000000E+999999999"),
                           ("1E+999999999", "-1", "1.0000000000000000000000000000E+999999999"),
                           ("-1E+999999999", "1", "-1.0000000000000000000000000000E+999999999"),
                           ("1.5E+999999999", "-1", "1.500000000000000000000000000E+999999999"),
                           ("1E+999999999", "0", "1.000000000000000000000000000E+999999999"),
                           ("1", "1E-999999999", "1.000000000000000000000000000"),
                           ("2.5", "-1E-2000000000", "2.500000000000000000000000000")]:
        ref = ref_text(REF.add(decimal.Decimal(a), decimal.Decimal(b)))
        assert same_value(ref, expected), (a, b, ref)
        emit("add", [a, b], expected, ref, "carry")

    # Powers.
    for a, n in [("2", 10), ("1.1", 2), ("2", -2), ("0", -1), ("0", 0), ("0.0", 2), ("1.0", 10**18),
                 ("1", 2**62), ("-1", -(2**63)), ("2", -(2**63)), ("2", 10**18), ("0.5", 10**18),
                 ("-1.5", 3), ("3", -2), ("7", -3), ("1.0000000001", 1000000), ("10", 27), ("10", 28),
                 ("10", 30), ("-3", 41), ("0.1", 400), ("1E+100000000", 21), ("1E+100000000", 22)]:
        pow_case(m_parse(a), n)
    for _ in range(120):
        a = rand_value(-6, 3, 20)
        n = rng.choice([1, 2, 3, 5, 7, 13, 31, 100, -1, -2, -5, -13])
        pow_case(a, n)

    # Text.
    for c, s in [(123, -5), (1, -7), (1, -6), (12345, 2), (0, -2), (0, 3), (0, 0), (0, -7), (-5, -1),
                 (12345, -2), (100, 0), (1, 2147483647), (1, -2147483648), (-987654321, -3),
                 (0, -1000001)]:
        str_case(c, s)
    for _ in range(100):
        c, s = rand_value(-45, 10)
        str_case(c, s)

    for text in ["-1.50", "  -1.50  ", "1e3", "1E3", ".5", "5.", "-0.0", "+0", "1.2.3", "1_0", "e5", "1e",
                 "1e+", "", "   ", "-", "+.", ".", "1e5e3", "1 0", "0x10", "nan", "Infinity", "−1",
                 "\u30001.5\u3000", "\xa07\u2003", "0001.0100", "1e+0000000000000000000000005",
                 "1e2147483647", "10e2147483647", "1e2147483648", "1e-2147483648", "0.1e-2147483648",
                 "0e-2147483648", "1.5E-3", "-.5e-1", "+-1", "1e-", "١٢٣",
                 "12345678901234567890123456789012345678901234567890"]:
        parse_case(text)

    for text in ["1000000000000000000000000002.5", "1000000000000000000000000003.5",
                 "99999999999999999999999999999", "-99999999999999999999999999999.5",
                 "1234567890123456789012345678901234567890", "0.00000000000000000000000000000000000000",
                 "12345678901234567890123456785", "12345678901234567890123456775"]:
        limit_case(m_parse(text))
    for _ in range(60):
        limit_case(rand_value(-50, 10, 60))

    for text, t in [("2.345", -2), ("-2.345", -2), ("2.355", -2), ("2.5", 0), ("3.5", 0), ("-2.5", 0),
                    ("0.5", 0), ("999.96", -1), ("1.5", -2000000), ("0", -2000000), ("123", 5),
                    ("9.5", 0), ("1", -1000001), ("7.7777", 3)]:
        for mode in ("even", "up"):
            rescale_case(m_parse(text), t, mode)
    for _ in range(60):
        rescale_case(rand_value(-12, 4, 20), rng.randint(-14, 6), rng.choice(["even", "up"]))

    for text in ["3.000", "1E+3", "3.5", "1E+20", "-9223372036854775808", "9223372036854775807",
                 "9223372036854775808", "-9223372036854775809", "0E+40", "0.000", "-12.00",
                 "9.223372036854775807E+18", "1E+18", "1E+19"]:
        i64_case(m_parse(text))

    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "decimal_cases.tsv"), "w", encoding="utf-8", newline="\n") as f:
        f.write("# Generated by gen_decimal_cases.py; do not edit. Columns: operation, operands...,\n")
        f.write("# expected, and the reason when Python's decimal module answers otherwise.\n")
        for row in rows:
            f.write(row + "\n")
    print(f"{len(rows)} cases")


if __name__ == "__main__":
    main()

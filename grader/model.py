"""An independent model of the programs that read input.

It knows the console conventions the programs follow, written down from
their description rather than from the C++ library: how a read skips
whitespace, which characters continue an int or a double, what a failed
read stores, that input stays failed once a read fails, and how money and
the average are rounded and signed.  Each function takes the input bytes and
returns what the program prints, so the programs can be compared with it;
there is one for each program that reads input, named like it.  Given
libcxx=True it reads a double as a program built on LLVM's libc++ does,
which is the one place the two libraries differ.
"""

import math
import re
import sys
from fractions import Fraction

# The texts the programs print: each program's table of cases holds them.
from case import load_table as texts_of

# What a read skips before a value: the C locale's whitespace.
WHITESPACE = b" \t\n\v\f\r"
DIGITS = b"0123456789"
INT_MIN, INT_MAX = -2 ** 31, 2 ** 31 - 1
LARGEST = sys.float_info.max
SMALLEST_NORMAL = sys.float_info.min

# LLVM's libc++ reads a double differently: it first takes every character
# that may belong to any number it knows (hexadecimal, inf and nan among
# them), then converts that text as strtod does, and the read fails unless
# all of it is one number.
LIBCXX_TAKES = b"0123456789abcdefABCDEFxX+-pPiInN"
STRTOD_DECIMAL = re.compile(rb"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")
STRTOD_HEX = re.compile(
    rb"([+-]?)0[xX]([0-9a-fA-F]*)\.?([0-9a-fA-F]*)(?:[pP]([+-]?\d+))?")
STRTOD_WORD = re.compile(rb"[+-]?(inf|nan)", re.IGNORECASE)


class Input:
    """A character stream read the way formatted input reads it."""

    def __init__(self, data, libcxx=False):
        self.data = data
        self.pos = 0
        self.failed = False
        self.libcxx = libcxx

    def _peek(self):
        return self.data[self.pos:self.pos + 1]

    def _start(self):
        """Skips whitespace; tells whether a value may be read at all."""
        if self.failed:
            return False
        while self._peek() and self._peek() in WHITESPACE:
            self.pos += 1
        if not self._peek():
            # End of input before any character of a value: the target
            # keeps what it held.
            self.failed = True
            return False
        return True

    def _take_sign(self):
        if self._peek() in (b"+", b"-"):
            self.pos += 1
            return self.data[self.pos - 1:self.pos]
        return b""

    def _take_digits(self):
        start = self.pos
        while self._peek() and self._peek() in DIGITS:
            self.pos += 1
        return self.data[start:self.pos]

    def read_int(self, target):
        """Reads an int: an optional sign and decimal digits."""
        if not self._start():
            return target
        sign = self._take_sign()
        digits = self._take_digits()
        if not digits:
            self.failed = True
            return 0
        value = int(sign + digits)
        if value < INT_MIN or value > INT_MAX:
            self.failed = True
            return INT_MIN if value < 0 else INT_MAX
        return value

    def read_double(self, target):
        """Reads a double: sign, digits with at most one point, exponent.

        The exponent letter belongs to the number only after a digit, and
        its sign only right after the letter.  What was taken must then be a
        whole number: "1e" or "." takes its characters and fails."""
        if not self._start():
            return target
        if self.libcxx:
            return self._read_libcxx_double()
        text = self._take_sign()
        seen_digit = seen_point = seen_exponent = False
        while self._peek():
            ch = self._peek()
            if ch in DIGITS:
                seen_digit = True
            elif ch == b"." and not seen_point and not seen_exponent:
                seen_point = True
            elif ch in b"eE" and seen_digit and not seen_exponent:
                seen_exponent = True
                text += b"e"
                self.pos += 1
                if self._peek() in (b"+", b"-"):
                    text += self._peek()
                    self.pos += 1
                continue
            else:
                break
            text += ch
            self.pos += 1
        try:
            value = float(text.decode("ascii"))
        except ValueError:
            self.failed = True
            return 0.0
        if value in (float("inf"), float("-inf")):
            self.failed = True
            return LARGEST if value > 0 else -LARGEST
        return value

    def _read_libcxx_double(self):
        """A double read as libc++ reads it."""
        text = b""
        in_units = True
        exponent = ord("E")
        while self._peek():
            ch = self._peek()[0]
            if ch == ord("."):
                if not in_units:
                    break
                in_units = False
            elif ch not in LIBCXX_TAKES:
                break
            elif ch in b"+-":
                # A sign only first, or right after the exponent letter.
                if text and (text[-1] & 0x5F) != (exponent & 0x7F):
                    break
            elif ch in b"xX":
                exponent = ord("P")
            elif (ch & 0x5F) == exponent:
                exponent |= 0x80
                in_units = False
            text += bytes([ch])
            self.pos += 1
        converted = strtod(text)
        if converted is None:
            self.failed = True
            return 0.0
        value, range_error = converted
        # Too large (infinity) or too small to hold in full: strtod reports
        # a range error, which fails the read but keeps the value.
        self.failed = range_error
        return value


def strtod(text):
    """What strtod makes of the whole of text, as (value, whether it
    reports a range error); None when text is not one number."""
    if STRTOD_WORD.fullmatch(text):
        return float(text), False
    decimal = STRTOD_DECIMAL.fullmatch(text)
    hexadecimal = STRTOD_HEX.fullmatch(text)
    if decimal:
        value = float(text)
        mantissa = re.split(rb"[eE]", text)[0]
    elif hexadecimal and (hexadecimal.group(2) or hexadecimal.group(3)):
        sign, whole, part, power = hexadecimal.groups()
        power = int(power or b"0")
        mantissa = whole + part
        digits = int(mantissa or b"0", 16)
        # Past these powers no double is near, whatever the digits.
        if digits and abs(power) > 5000:
            value = math.inf if power > 0 else 0.0
            return (-value if sign == b"-" else value), True
        number = Fraction(digits, 16 ** len(part)) * Fraction(2) ** power
        try:
            value = float(number)
        except OverflowError:
            value = math.inf
        value = -value if sign == b"-" else value
    else:
        return None
    if math.isinf(value):
        return value, True
    if abs(value) >= SMALLEST_NORMAL or not mantissa.strip(b"0.+-"):
        return value, False
    if value == 0:
        return value, True
    # Below the normal range only an exact value is no range error; the
    # text is then short enough to be worked out exactly.
    exact = abs(Fraction(text.decode("ascii"))) if decimal else number
    return value, exact != abs(value)


def fixed(value, decimals):
    """A double in fixed-point notation; inf, -inf and nan have no
    decimals, and a nan shows the sign it carries."""
    if math.isnan(value):
        return "-nan" if math.copysign(1.0, value) < 0 else "nan"
    if value in (float("inf"), float("-inf")):
        return "inf" if value > 0 else "-inf"
    return "%.*f" % (decimals, value)


def flat_rate_pay(data, libcxx=False):
    texts = texts_of("flat_rate_pay")
    inp = Input(data, libcxx)
    out = [texts.HEADER]
    hours = [0] * 5
    for i in range(5):
        out.append(texts.HOURS_PROMPT % (i + 1))
        hours[i] = inp.read_int(hours[i])
    out.append(texts.RATE_PROMPT)
    rate = inp.read_double(0.0)
    out.append(texts.RESULTS)
    for i in range(5):
        out.append(texts.PAY % (i + 1, fixed(float(hours[i]) * rate, 2)))
    return "".join(out)


def parallel_pay(data, libcxx=False):
    texts = texts_of("parallel_pay")
    inp = Input(data, libcxx)
    out = [texts.HEADER]
    hours = [0] * 5
    rates = [0.0] * 5
    for i in range(5):
        out.append(texts.HOURS_PROMPT % (i + 1))
        hours[i] = inp.read_int(hours[i])
        out.append(texts.RATE_PROMPT % (i + 1))
        rates[i] = inp.read_double(rates[i])
    out.append(texts.RESULTS)
    for i in range(5):
        out.append(texts.PAY % (i + 1, fixed(float(hours[i]) * rates[i], 2)))
    return "".join(out)


def drop_lowest(data, libcxx=False):
    texts = texts_of("drop_lowest")
    inp = Input(data, libcxx)
    out = []
    scores = [0.0] * 4
    for i in range(4):
        out.append(texts.SCORE_PROMPT % (i + 1))
        scores[i] = inp.read_double(scores[i])
    total = 0.0
    for score in scores:
        total += score
    lowest = scores[0]
    for score in scores[1:]:
        if score < lowest:
            lowest = score
    average = (total - lowest) / 3.0
    out.append(texts.AVERAGE % fixed(average, 1))
    return "".join(out)


def division_sales(data, libcxx=False):
    texts = texts_of("division_sales")
    inp = Input(data, libcxx)
    out = [texts.HEADER]
    sales = [[0.0] * 4 for _ in range(3)]
    for d in range(3):
        for q in range(4):
            out.append(texts.SALES_PROMPT % (d + 1, q + 1))
            sales[d][q] = inp.read_double(sales[d][q])
        out.append("\n")
    total = 0.0
    for row in sales:
        for cell in row:
            total += cell
    out.append(texts.TOTAL % fixed(total, 2))
    return "".join(out)


def file_numbers(content, libcxx=False):
    """content is the bytes of numbers.txt; a file that is not there is
    reported instead, with exit status 1 and nothing listed.  libc++ reads
    ints as libstdc++ does."""
    if content is None:
        return "", 1
    inp = Input(content, libcxx)
    numbers = []
    while len(numbers) < 100:
        value = inp.read_int(0)
        if inp.failed:
            break
        numbers.append(value)
    return (texts_of("file_numbers").LIST + "".join("%d " % n for n in numbers)
            + "\n", 0)

"""Names the kind of fault a failed program's differences show, where no
mistake of the catalogue (naming.py) explains it.

A mistake of the catalogue is named when a program made from this
project's own source fails exactly as the student's did; a fault written
apart from it is not.  Many such faults still say what they are in the
difference itself: every amount cut to a whole number, cents that differ
only where the amounts are large, one value too many or too few at the end
of a list, every value shifted one place, one value for all, prompts in
other words.  A kind is read from the records alone (records.Failure, the
expected and actual output of each failed check), with the catalogue's
rule: it is named only when every failed check whose output was compared
shows it, no other kind of these fits them all, and at least one of them
shows it beyond doubt; else nothing is named.

A failure that holds more than a wrong standard output (a limit, a tool's
report, a wrong exit status, standard error) is read as none of these:
the kinds speak of output only, and such a run has more to say.
"""

import difflib
import math
import re

import records
from case import load_table

CUT = ("every amount is cut to a whole number, its decimals lost: an int, "
       "or a cast to one, where a double was due")
FLOAT = ("the cents differ only where the amounts are large, as a float's "
         "do: a float where a double was due")
TOO_MANY = ("a list has one value or line too many at its end, as a loop "
            "bound or a count one too far gives")
TOO_FEW = ("a list has one value or line too few at its end, its last left "
           "out, as a loop bound or a count one short gives")
AHEAD = ("every value of a list shows one place early, the value due after "
         "it: an index one ahead, such as [i + 1] for [i]")
BEHIND = ("every value of a list shows one place late, the value due before "
          "it: an index one behind, such as [i - 1] for [i]")
FIRST_FOR_ALL = ("every value of a list is the first one's: one element, "
                 "such as [0], used for all of them")
ONE_FOR_ALL = ("every value of a list is the same one of its values: one "
               "element used for all of them")
ROUTINE_ALONE = ("the program's own output is right on every check, but "
                 "%s fails when called on its own")
PROMPT_WORDS = ("only the words of a prompt differ; the rest of the output "
                "is right")
# The kinds read from an output's values and lines.
OUTPUT_KINDS = (CUT, FLOAT, TOO_MANY, TOO_FEW, AHEAD, BEHIND, FIRST_FOR_ALL,
                ONE_FOR_ALL)

# A number as the programs print one: not part of a word (table1, pin2),
# with its sign, its decimals, or inf and nan as a double too large prints.
NUMBER = re.compile(rb"(?<![\w.])-?(?:\d+(?:\.\d+)?|inf|nan)(?![\w.])")
BLANKS = re.compile(rb"[ \t]+")
# How far from a double's result a float's may be, in float epsilons of
# the amount: a handful of roundings, a sum of a table's figures among
# them.
FLOAT_ROUNDINGS = 16
FLOAT_EPSILON = 2.0 ** -24
FLOAT_MAX = 3.4028234663852886e38
# What converting a double too large for an int gives on the machines
# the grader runs on.
INT_MIN = -2147483648
# The fewest values a list needs for a shift or one value for all to tell
# itself from chance.
LIST = 3


def names(result):
    """The words of the one kind every failed check of `result` shows, as
    a list for ProgramResult.looks_like; [] when none, or more than one,
    fits."""
    failed = [c for c in result.checks if not c.passed]
    if result.status != records.FAILED or not failed:
        return []
    # A routine's call on its own says nothing of the whole program's
    # output; where only such calls failed, that is the kind.
    alone = [c for c in failed if c.kind == records.ROUTINE]
    failed = [c for c in failed if c.kind != records.ROUTINE]
    if not failed:
        if any(c.skipped for c in alone):
            return []
        named = list(dict.fromkeys(c.failure.called.routine for c in alone
                                   if c.failure is not None
                                   and c.failure.called is not None
                                   and c.failure.called.found
                                   != records.NOT_FOUND))
        if not named:
            return []
        return [ROUTINE_ALONE % (" and ".join(
            [", ".join(named[:-1]), named[-1]] if len(named) > 1
            else named))]
    if any(c.skipped or c.seen is None for c in failed):
        # A run stopped, or a check not run, shows too little.
        return []
    try:
        prompts = getattr(load_table(result.program), "EACH_PROMPT", [])
    except (ImportError, OSError, AttributeError):
        prompts = []
    fits, sure = None, set()
    for check in failed:
        kinds_here = check_kinds(check, prompts)
        fits = set(kinds_here) if fits is None else fits & set(kinds_here)
        sure |= {kind for kind, beyond_doubt in kinds_here.items()
                 if beyond_doubt}
        if not fits:
            return []
    if not fits:
        return []
    found = fits & sure
    if len(found) != 1:
        return []
    return list(found)


def check_kinds(check, prompts):
    """{kind: whether this check shows it beyond doubt} for one failed
    check."""
    failure = check.failure
    if failure is None:
        return {}
    if not failure.kept:
        # Counted only (a random input past the reports kept): its bytes
        # are gone, so the kept ones, of the same inputs, must show the
        # kind; what is known of it still rules kinds out.
        if check.slip:
            return {PROMPT_WORDS: False}
        if check.near:
            return {}
        return {kind: False for kind in OUTPUT_KINDS}
    if (failure.limits or failure.tool is not None or failure.not_started
            or failure.ended is not None):
        return {}
    if check.kind == records.PROMPT:
        return prompt_kinds(failure, prompts)
    if len(failure.differences) != 1:
        return {}
    d = failure.differences[0]
    if d.what != records.STDOUT or d.cut or d.should_be:
        return {}
    if isinstance(failure.forgiven, records.PromptSlip) or check.slip:
        # A slip forgives any text where the prompts go; only prompts
        # reworded, each in its place, none added, are this kind.
        return {PROMPT_WORDS: True} if reworded(
            d.expected, d.actual, prompts) else {}
    if failure.forgiven is not None:
        # Blanks, case or line ends only: none of these kinds.
        return {}
    return output_kinds(d.expected, d.actual)


def prompt_kinds(failure, prompts):
    """A prompt check's failure fits prompts in other words where output
    came, and all of it before the prompts' words is as due: it says
    nothing of its own, so it fits and is never sure."""
    if len(failure.differences) != 1 or not prompts:
        return {}
    d = failure.differences[0]
    expected, actual = d.expected, d.actual
    first = min((expected.find(p.encode()) for p in prompts
                 if expected.find(p.encode()) >= 0), default=-1)
    if first < 0 or len(actual) <= first or \
            actual[:first] != expected[:first]:
        return {}
    return {PROMPT_WORDS: False}


def reworded(expected, actual, prompts):
    """Whether `actual` is `expected` with some of its prompts (in the
    order printed) in other words, and nothing else changed: each prompt
    as due, or in place of it a text that holds no prompt, as a prompt
    added or moved would."""
    words = [p.encode() for p in prompts]
    pattern, groups, at = [], [], 0
    for prompt in words:
        found = expected.find(prompt, at)
        if found < 0:
            return False
        between = expected[at:found]
        if between or not groups:
            pattern.append(re.escape(between))
            pattern.append(rb"([^\r\n]*?)")
            groups.append([])
        groups[-1].append(prompt)
        at = found + len(prompt)
    if not groups:
        return False
    pattern.append(re.escape(expected[at:]))
    match = re.fullmatch(b"".join(pattern), actual, re.S)
    if match is None:
        return False
    changed = False
    for due, text in zip(groups, match.groups()):
        # The prompts as due, found in order; the text between two of them
        # stands for the prompts due there that were not found.
        pos, missing = 0, []
        for prompt in due + [None]:
            found = len(text) if prompt is None else text.find(prompt, pos)
            if prompt is not None and found < 0:
                missing.append(prompt)
                continue
            other = text[pos:found]
            if other or missing:
                if not (other and missing) or any(w in other
                                                  for w in words):
                    return False
                # A prompt added, and not only reworded, adds its number
                # (the fifth score's #5) or leaves a number out.
                if numbers(other) != [n for m in missing
                                      for n in numbers(m)]:
                    return False
                changed = True
            missing = []
            if prompt is not None:
                pos = found + len(prompt)
    return changed


def numbers(text):
    return NUMBER.findall(text)


def lines_of(text):
    return text.replace(b"\r\n", b"\n").split(b"\n")


def skeleton(line):
    """A line with each number a # and each run of blanks one blank, so
    that lines of one list (or one row of a table, widths set or not)
    compare equal."""
    return BLANKS.sub(b" ", NUMBER.sub(b"#", line))


def output_kinds(expected, actual):
    """{kind: beyond doubt} for one standard output against the one due."""
    want, got = lines_of(expected), lines_of(actual)
    found = {}
    if len(want) == len(got) and all(
            skeleton(a) == skeleton(b) for a, b in zip(want, got)):
        pairs = [[(e.group(), a.group()) for e, a in zip(
            NUMBER.finditer(w), NUMBER.finditer(g))]
            for w, g in zip(want, got)]
        if any(e != a for row in pairs for e, a in row):
            for kind, test in ((CUT, cut), (FLOAT, as_float)):
                beyond_doubt = test([p for row in pairs for p in row])
                if beyond_doubt is not None:
                    found[kind] = beyond_doubt
            found.update(list_kinds(want, pairs))
    end = ends(want, got)
    if end is not None:
        found[end[0]] = end[1]
    return found


def value(text):
    try:
        return float(text)
    except ValueError:
        return None


def decimals(text):
    return len(text) - text.index(b".") - 1 if b"." in text else 0


def cut(pairs):
    """Whether every amount with decimals lost them, cut toward zero
    (None: not so); beyond doubt where one had decimals other than 0,
    which printing without a fixed format would keep."""
    sure = False
    for e, a in pairs:
        if e == a:
            if decimals(e) and value(e) != math.trunc(value(e)):
                # An amount that kept its decimals.
                return None
            continue
        ev, av = value(e), value(a)
        if ev is None or av is None:
            return None
        if decimals(a) and set(a[a.index(b".") + 1:]) != {ord("0")}:
            return None
        if not math.isfinite(ev) or abs(ev) >= 2.0 ** 31:
            # Past an int's range (inf and nan too): the conversion gives
            # the lowest int.
            if av != INT_MIN:
                return None
            continue
        if not decimals(e) or decimals(a) not in (0, decimals(e)):
            return None
        if av != math.trunc(ev):
            return None
        sure = sure or ev != math.trunc(ev)
    return sure


def as_float(pairs):
    """Whether every amount that differs is the double's within a float's
    precision, and only where the amount is large enough for a float to
    miss its last decimal (None: not so); beyond doubt where one differs by
    more than one unit of its last decimal, which no other rounding
    gives."""
    sure = overflow = nan = False
    for e, a in pairs:
        if e == a:
            continue
        ev, av = value(e), value(a)
        if ev is None or av is None:
            return None
        if math.isinf(av) and not math.isinf(ev):
            if abs(ev) <= FLOAT_MAX or (av > 0) != (ev > 0):
                return None
            sure = overflow = True
            continue
        if math.isnan(av) and math.isfinite(ev):
            # Where a float overflowed, nothing times its inf is nan.
            nan = True
            continue
        places = decimals(e)
        if not places or decimals(a) != places or not math.isfinite(ev):
            return None
        unit = 10.0 ** -places
        slack = FLOAT_ROUNDINGS * FLOAT_EPSILON * abs(ev)
        if slack < unit / 2 or abs(av - ev) > unit + slack:
            return None
        sure = sure or abs(av - ev) > 1.5 * unit
    if nan and not overflow:
        return None
    return sure


def sequences(want, pairs):
    """The lists of an output, as [(expected, actual)] each: the numbers
    of one line, and each column of a run of lines of the same shape (the
    pays of five employees' lines, a table's column)."""
    found = [row for row in pairs if len(row) >= LIST]
    start = 0
    while start < len(want):
        end = start
        while end + 1 < len(want) and skeleton(want[end + 1]) == \
                skeleton(want[start]):
            end += 1
        if end - start + 1 >= LIST:
            for j in range(len(pairs[start])):
                found.append([pairs[k][j] for k in range(start, end + 1)])
        start = end + 1
    return found


def affine(seq):
    """Whether the actual values are the expected ones times a number plus
    a number: a list that counts evenly cannot tell a shift from that."""
    values = [(value(e), value(a)) for e, a in seq]
    if any(v is None or not math.isfinite(v) for pair in values
           for v in pair):
        return False
    (e0, a0), rest = values[0], values[1:]
    other = next(((e, a) for e, a in rest if e != e0), None)
    if other is None:
        return True
    p = (other[1] - a0) / (other[0] - e0)
    q = a0 - p * e0
    return all(abs(p * e + q - a) <= 1e-9 * max(1.0, abs(a))
               for e, a in values)


def list_kinds(want, pairs):
    """{kind: beyond doubt} for a shift one place, or one value for all,
    that explains every number that differs: each of them in a list that
    the kind fits."""
    lists = sequences(want, pairs)
    wrong = {(i, j) for i, row in enumerate(pairs)
             for j, (e, a) in enumerate(row) if e != a}
    found = {}
    for kind, test in ((AHEAD, ahead), (BEHIND, behind),
                       (FIRST_FOR_ALL, first_for_all),
                       (ONE_FOR_ALL, one_for_all)):
        explained, sure = set(), False
        for seq in lists:
            shown = test(seq)
            if shown is not None:
                explained |= {(i, j) for i, j in wrong
                              if any(p is pairs[i][j] for p in seq)}
                sure = sure or shown
        if wrong and explained == wrong:
            found[kind] = sure
    return found


def ahead(seq):
    """Each actual value is the expected one after it (the last free)."""
    return shifted(seq, [(k, k + 1) for k in range(len(seq) - 1)])


def behind(seq):
    """Each actual value is the expected one before it (the first free)."""
    return shifted(seq, [(k, k - 1) for k in range(1, len(seq))])


def shifted(seq, moves):
    """None when the list is not shifted so; else whether beyond doubt:
    two values at least differ from those due, and the list does not count
    evenly, as a list that does cannot tell a shift from arithmetic."""
    if len(seq) < LIST or not all(seq[k][1] == seq[m][0] for k, m in moves):
        return None
    return sum(seq[k][1] != seq[k][0] for k, _ in moves) >= 2 and \
        not affine(seq)


def one_value(seq):
    """The one value a list shows where more than one was due, and it is
    one of them; else None."""
    if len(seq) < LIST:
        return None
    shown = {a for _, a in seq}
    due = [e for e, _ in seq]
    if len(shown) != 1 or len(set(due)) == 1:
        return None
    only = shown.pop()
    return only if only in due else None


def for_all(seq, first):
    """None when the list does not show one of its values for all (the
    first's, with first; another's, without); else whether beyond doubt:
    two values at least differ from those due, by more than a zero's
    sign."""
    only = one_value(seq)
    if only is None or (only == seq[0][0]) != first:
        return None
    return sum(value(e) != value(a) for e, a in seq) >= 2


def first_for_all(seq):
    return for_all(seq, True)


def one_for_all(seq):
    return for_all(seq, False)


def ends(want, got):
    """(TOO_MANY or TOO_FEW, beyond doubt) when every difference is one
    value more or one fewer at the end of a list, all the same way: a line
    of a run of lines of one shape added or left out after its last, or a
    value added to or left out of the end of a line that lists values;
    else None."""
    seen, sure = set(), False
    matcher = difflib.SequenceMatcher(None, want, got, autojunk=False)
    for op, i1, i2, j1, j2 in matcher.get_opcodes():
        if op == "equal":
            continue
        if op == "insert" and j2 - j1 == 1 and run_end(want, i1, got[j1]):
            seen.add(TOO_MANY)
            sure = True
        elif op == "delete" and i2 - i1 == 1 and \
                run_end(want, i1, want[i1], before=True):
            seen.add(TOO_FEW)
            sure = True
        elif op == "replace" and i2 - i1 == j2 - j1:
            for w, g in zip(want[i1:i2], got[j1:j2]):
                more, fewer = one_more(w, g), one_more(g, w)
                if more is not None:
                    seen.add(TOO_MANY)
                    sure = sure or more
                elif fewer is not None:
                    seen.add(TOO_FEW)
                    sure = sure or fewer
                else:
                    return None
        else:
            return None
    return (seen.pop(), sure) if len(seen) == 1 else None


def run_end(want, at, line, before=False):
    """Whether `line` is of the shape of the run of lines of `want` that
    ends just before `at` (with before, the run's last line is want[at]
    itself, which must have one of its shape before it), at least two
    long, with no line of that shape after it."""
    last = at if before else at - 1
    if last < 1:
        return False
    shape = skeleton(want[last])
    if skeleton(line) != shape or skeleton(want[last - 1]) != shape:
        return False
    if NUMBER.search(want[last]) is None:
        return False
    after = last + 1
    return after >= len(want) or skeleton(want[after]) != shape


def one_more(short, long):
    """None when `long` is not the line `short`, a list of values, with one
    value more at its end, set off by blanks; else whether beyond doubt:
    the list held two values at least, which show how its values are set
    off (an empty list may be a line that ends in a blank)."""
    found = list(NUMBER.finditer(short))
    if found:
        head, tail = short[:found[-1].end()], short[found[-1].end():]
        if len(found) >= 2:
            gap = short[found[-2].end():found[-1].start()]
            if BLANKS.fullmatch(gap) is None:
                return None
    else:
        head = short.rstrip(b" \t")
        tail = short[len(head):]
        if not tail:
            return None
    if re.fullmatch(re.escape(head) + rb"[ \t]+(?:" + NUMBER.pattern +
                    rb")" + re.escape(tail), long) is None:
        return None
    return len(found) >= 2

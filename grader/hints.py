"""Hints for what a class taught on Windows often hands in: each is one
line in a learner's words, said once per program when its source or its
runs show the habit."""

import re

from building import SOURCE_CAP, read_capped
from finding import is_source
from records import STDERR

# (pattern in the source, hint)
IN_SOURCE = [
    (r'\bsystem\s*\(\s*"pause"\s*\)',
     'system("pause") waits for a key on Windows; elsewhere it fails with '
     '"pause: not found" on standard error.  Leave it out: run the program '
     'from a console window, which stays open when it ends.'),
    (r'#\s*include\s*[<"]conio\.h[>"]|\b_?getch\s*\(',
     '<conio.h> and getch() come only with Windows compilers; these '
     'programs need nothing but the standard headers.'),
    (r'\bcin\s*\.\s*tie\s*\(\s*(nullptr|NULL|0)\s*\)',
     'std::cin.tie(nullptr) stops a read from showing the prompt first, so '
     'a prompt can stay unseen while the program waits for its value.'),
]
# (bytes in what a program printed, hint)
IN_OUTPUT = [
    (b"\r\n", 'the output has CR LF line ends (shown \\r\\n): a "\\r" '
     'written by the program, or a program built for Windows; write "\\n" '
     'or std::endl only.'),
    ("\ufeff".encode(), 'the output holds a byte-order mark (shown '
     '\\ufeff), an invisible character an editor saved into a text of the '
     'source: delete the text and type it again.'),
]
DEBUG_LINES = ('the program writes to standard error (std::cerr), where '
               'these programs write nothing: take the lines that debug it '
               'out.')
# (pattern in the compiler's messages, hint)
IN_COMPILER = [
    (r'(stdafx|pch)\.h: No such file',
     'stdafx.h and pch.h are Visual Studio\'s precompiled headers: leave '
     'their #include out, or hand the header in beside the source.'),
    (r'(targetver|SDKDDKVer)\.h: No such file',
     'targetver.h and SDKDDKVer.h come with a Visual Studio project and only '
     'pick the Windows version to build for: leave their #include out.'),
]
NOT_ZERO = ('main must end with return 0; the program ended with another '
            'status.')


def in_runs(failure):
    """The hints a failed run's record shows: what it wrote to standard
    error where nothing was due, and an exit status other than 0 where 0
    was."""
    said = []
    for found in failure.differences:
        if found.what == STDERR and not found.should_be \
                and not found.expected:
            said.append(DEBUG_LINES)
    ended = failure.ended
    if ended is not None and ended.expected == 0 and ended.status \
            and ended.status > 0:
        said.append(NOT_ZERO)
    return said


def hints(result, crlf=False):
    """The hint lines for one program's result, each once; with crlf, the
    program is one for Windows, whose line ends are CR LF."""
    said = []
    text = ""
    if result.path and is_source(result.path):
        data = read_capped(result.path, SOURCE_CAP)
        text = data.decode("utf-8", "replace") if data else ""
    for pattern, hint in IN_SOURCE:
        if re.search(pattern, text):
            said.append(hint)
    failures = [c.failure for c in result.checks
                if c.failure is not None and c.failure.kept]
    found = {hint for pattern, hint in IN_COMPILER
             if re.search(pattern, result.compiler)}
    # A run a sanitizer or valgrind reported on ended with the tool's
    # status, not the program's.
    for check in result.checks:
        if check.failure is not None and check.failure.kept \
                and not check.tool:
            found.update(in_runs(check.failure))
    for hint in [hint for _, hint in IN_COMPILER] + [DEBUG_LINES, NOT_ZERO]:
        if hint in found and hint not in said:
            if hint is DEBUG_LINES and IN_SOURCE[0][1] in said:
                # What system("pause") writes there is said already.
                continue
            said.append(hint)
    printed = [d.actual for f in failures for d in f.differences
               if not d.should_be]
    for data, hint in IN_OUTPUT[1 if crlf else 0:]:
        if any(data in actual for actual in printed):
            said.append(hint)
    return ["hint: " + hint for hint in said]

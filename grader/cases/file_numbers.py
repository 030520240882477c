"""file_numbers: the integers of numbers.txt, at most a hundred of them."""

from case import DIRECTORY, Case, Fifo, Matching

# The program's folder, and its place in the order of the collection.
FOLDER = "file_list/file_numbers"
PLACE = 3
# Words of its own that its source holds, to tell it by.
SAYS = "The numbers are"

# What it prints; the model prints the same texts.
LIST = "The numbers are: "


def listed(*values):
    return LIST + "".join("%s " % v for v in values) + "\n"


def numbers_file(content):
    return {"numbers.txt": content}


# A file that cannot be opened or read is named on standard error with the
# reason, and nothing is listed.
FILE_ERROR = Matching(r"file_numbers: cannot (open|read) numbers\.txt: "
                      r"[^\n]+\n",
                      "one line, file_numbers: cannot open numbers.txt: "
                      "REASON (or cannot read)")

CASES = [
    Case("values spread over several lines",
         files=numbers_file(b"12 7\n-3\n\n45 100\n8\n"),
         stdout="The numbers are: 12 7 -3 45 100 8 \n"),
    Case("an empty file", files=numbers_file(b""),
         stdout="The numbers are: \n"),
    Case("a file of blanks and line ends only",
         files=numbers_file(b" \n\t\r\n"), stdout="The numbers are: \n"),
    Case("no numbers.txt at all", stdout="", status=1, stderr=FILE_ERROR),
    Case("numbers.txt is a directory", files=numbers_file(DIRECTORY),
         stdout="", status=1, stderr=FILE_ERROR,
         # libc++ meets no error reading a directory, only the end of it.
         libcxx=dict(stdout=listed(), status=0, stderr="")),
    Case("exactly a hundred values",
         files=numbers_file(" ".join(map(str, range(100))) + "\n"),
         stdout=listed(*range(100))),
    Case("a named pipe is waited for and read like a file",
         files=numbers_file(Fifo(b"3 1\n4\n")), stdout=listed(3, 1, 4)),
    Case("a hundred and fifty values list the first hundred",
         files=numbers_file("\n".join(map(str, range(1000, 1150)))),
         stdout=listed(*range(1000, 1100))),
    Case("a plus sign is dropped, a minus sign kept",
         files=numbers_file(b"+5 -5 -0 +0 007\n"),
         stdout=listed(5, -5, 0, 0, 7)),
    Case("no line break after the last value",
         files=numbers_file(b"1 2 3"), stdout=listed(1, 2, 3)),
    Case("CR LF line ends", files=numbers_file(b"1\r\n2\r\n3\r\n"),
         stdout=listed(1, 2, 3)),
    Case("a token that is not an integer ends the load",
         files=numbers_file(b"4 12abc 5\n"), stdout=listed(4, 12)),
    Case("a sign starts the next value", files=numbers_file(b"5-3 x 7\n"),
         stdout=listed(5, -3)),
    Case("a decimal point ends the load", files=numbers_file(b"1 2.5 3\n"),
         stdout=listed(1, 2)),
    Case("the int range, with the values just outside it",
         files=numbers_file(b"-2147483648 2147483647 2147483648 1\n"),
         stdout=listed(-2147483648, 2147483647)),
    Case("below the int range", files=numbers_file(b"1 -2147483649 1\n"),
         stdout=listed(1)),
    Case("a NUL byte ends the load", files=numbers_file(b"1 2\x003\n"),
         stdout=listed(1, 2)),
]

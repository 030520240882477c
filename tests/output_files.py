"""What the tests of the files grader/check writes for other programs
share: the grader's places, a class made of copies of the built programs
(alice right, bob with a wrong and a missing program, carol with a
source that does not build) and what each of its cells should say, a
known mistake's source, Gradescope's /autograder laid out from make_zip's
zip and run_autograder run in it, GitHub Classroom's result read back,
and the run of a test's checks, each printed as it ends.
"""

import base64
import json
import os
import shutil
import subprocess
import sys
import zipfile

import harness
import mistakes  # noqa: E402 (the grader's, made importable by harness)

TOP = harness.TOP
GRADER = harness.GRADER
CHECK = os.path.join(GRADER, "check")
GRADESCOPE = os.path.join(GRADER, "gradescope")
WORKFLOW = os.path.join(GRADER, "github-classroom", "classroom.yml")

PROGRAMS = harness.PROGRAMS
RANDOM_PROGRAMS = harness.READING
POINTS = 10
# Few random inputs: these checks are about the files, not the programs.
FAST = ["--count=5"]

# A source that builds and prints the wrong thing, and one that does not
# build.
WRONG_SOURCE = '#include <iostream>\nint main() { std::cout << "hello\\n"; }\n'
BROKEN_SOURCE = "int main() { return nothing; }\n"
# A mistake of the catalogue's, handed in as array_double.cpp: it is built
# with the project's show_values.cpp, and the catalogue's other mistakes
# of array_double with its own source.
MISTAKE = "array_double.copy_doubled"
UNNAMED = "note: no mistake was named (looks like:), as "


def run(words, env=None, cwd=None):
    """Runs a command; returns (output and errors together, status)."""
    proc = subprocess.run(words, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=300)
    return proc.stdout.decode("utf-8", "replace"), proc.returncode


def environment(**changes):
    """This process's environment with some variables set (to a string)
    or taken out (None)."""
    env = dict(os.environ)
    for name, value in changes.items():
        env.pop(name, None)
        if value is not None:
            env[name] = value
    return env


def student(root, name, bin_dir, programs, sources=None):
    """A student's folder: each file name in `programs` is a copy of the
    built program that its value names (another name makes a wrong
    program); `sources` maps file names to text."""
    folder = os.path.join(root, name)
    os.makedirs(folder)
    for file_name, program in programs.items():
        shutil.copy(os.path.join(bin_dir, program),
                    os.path.join(folder, file_name))
    for file_name, text in (sources or {}).items():
        with open(os.path.join(folder, file_name), "w") as f:
            f.write(text)
    return folder


def make_class(root, bin_dir):
    """alice has the ten right programs; bob has array_show's program
    under array_double's name and no pin_compare; carol has only a
    table_show.cpp that does not build."""
    folder = os.path.join(root, "class")
    student(folder, "alice", bin_dir, {p: p for p in PROGRAMS})
    bob = {p: p for p in PROGRAMS if p != "pin_compare"}
    bob["array_double"] = "array_show"
    student(folder, "bob", bin_dir, bob)
    student(folder, "carol", bin_dir, {},
            {"table_show.cpp": BROKEN_SOURCE})
    return folder


def expected_status(name, program):
    if name == "alice":
        return "passed"
    if name == "bob":
        return {"array_double": "failed",
                "pin_compare": "missing"}.get(program, "passed")
    return "does not compile" if program == "table_show" else "missing"


def decode_github_output(path):
    """The object in the result= line of a GitHub Actions output file, and
    the file's other lines."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    results = [line for line in lines if line.startswith("result=")]
    others = [line for line in lines if not line.startswith("result=")]
    if len(results) != 1:
        raise ValueError("%d result= lines in %r" % (len(results), lines))
    encoded = results[0][len("result="):]
    return json.loads(base64.b64decode(encoded, validate=True)), others, \
        len(encoded)


def unpack(zip_path, folder):
    """Unpacks as unzip does, each file's mode kept."""
    with zipfile.ZipFile(zip_path) as z:
        for info in z.infolist():
            path = z.extract(info, folder)
            mode = info.external_attr >> 16 & 0o777
            if mode:
                os.chmod(path, mode)


def autograder_root(root, name):
    """A folder laid out as Gradescope's /autograder, the zip that
    make_zip writes unpacked in its source/, and the results/ folder
    left for run_autograder to make."""
    folder = os.path.join(root, name)
    os.makedirs(os.path.join(folder, "submission"))
    made = os.path.join(root, name + ".zip")
    out, status = run([os.path.join(GRADESCOPE, "make_zip"), made])
    if status != 0 or not os.path.isfile(made):
        raise RuntimeError("make_zip: exit status %d:\n%s" % (status, out))
    unpack(made, os.path.join(folder, "source"))
    shutil.copy(os.path.join(folder, "source", "run_autograder"), folder)
    return folder, made


def run_autograder(folder, **env):
    out, status = run([os.path.join(folder, "run_autograder")],
                      environment(AUTOGRADER_ROOT=folder, **env))
    problems = []
    if status != 0:
        problems.append("exit status %d, expected 0" % status)
    try:
        with open(os.path.join(folder, "results", "results.json")) as f:
            return json.load(f), problems, out
    except (OSError, ValueError) as error:
        return None, problems + ["no results.json that reads as JSON: %s"
                                 % error], out


def mistake_source():
    text, why = mistakes.made(mistakes.MISTAKES[MISTAKE])
    if text is None:
        raise RuntimeError(why)
    return text


def bin_folder(name):
    """The folder of the built programs, the one argument of a test."""
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        sys.exit("usage: %s BIN (the folder of the built programs)" % name)
    return os.path.abspath(sys.argv[1])


class Results:
    """A test's checks, each printed as it ends."""

    def __init__(self):
        self.results = []

    def report(self, name, problems):
        self.results.append(not problems)
        if problems:
            print("FAIL %s" % name)
            for problem in problems:
                print("  " + problem.rstrip("\n").replace("\n", "\n  "))
        else:
            print("ok   %s" % name)
        sys.stdout.flush()

    def status(self):
        """Prints the closing count; returns the exit status."""
        failed = self.results.count(False)
        print("%d passed, %d failed" % (len(self.results) - failed, failed))
        return 1 if failed else 0


def run_each(results, root, bin_dir, checks):
    """Runs each (name, check) on the scratch folder and the built
    programs; an error it raises is its failure."""
    for name, check in checks:
        try:
            results.report(name, check(root, bin_dir))
        except (OSError, ValueError, RuntimeError,
                subprocess.SubprocessError) as error:
            results.report(name, ["%s: %s" % (type(error).__name__, error)])


def class_run(root, bin_dir, kinds, results):
    """make_class's class, run once to write the files of `kinds` ("csv",
    "html"): their paths, or None when the run failed (said in
    `results`)."""
    folder = make_class(root, bin_dir)
    files = {k: os.path.join(root, "class." + k) for k in kinds}
    out, status = run([CHECK, "--class", folder] + [
        word for k in kinds for word in ("--" + k, files[k])] + FAST)
    if status != 1 or not all(os.path.isfile(f) for f in files.values()):
        results.report("class run", ["exit status %d (expected 1) or a file "
                                     "not written:\n%s" % (status, out)])
        return None
    return files

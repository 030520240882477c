#!/usr/bin/env python3
"""Checks the grader's limits on a machine that mounts cgroup v2 alone.

The machines the tests run on mount cgroup v1, so this one starts a
virtual machine (qemu, under software emulation where there is no KVM)
that boots a Debian kernel, shows this machine's own files read-only
(9p), and mounts nothing but cgroup v2: the grader, its Python, bwrap and
the built programs there are the ones here.  As root in the top cgroup,
with memory, pids and cpu handed on to the cgroups below it (as a
machine's init does), each run must get a cgroup of its own: the report
must say so, a right program must score, each program that takes too much
memory (by one process, by memfds, by an orphan), processes or CPU time
(children never reaped) must get its limit's words, and when the graders
have ended no cgroup of theirs may be left.  Then as an unprivileged user
in a cgroup delegated to it (its folder and the files that move
processes and hand controllers on are the user's, as systemd's Delegate=
makes them), which hands nothing on: alone there, the grader must still
give each run a cgroup, and stop memfds and 200 processes with their
limits' words; sharing it with another process, it must make none; and
either way it must leave the cgroup as it found it.

WORK is a folder for the kernel, fetched once with apt-get, and the
machine's start; BIN the folder of the built programs.  Where qemu, a
static busybox or the kernel cannot be had, the test says what to install
and passes, except under CI=true, where it fails.
"""

import argparse
import ctypes
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

TESTS = os.path.dirname(os.path.abspath(__file__))
HOSTILE = os.path.join(TESTS, "hostile")
CHECK = os.path.join(os.path.dirname(TESTS), "grader", "check")
# The kernel's modules that show this machine's files: each after those
# it needs.
MODULES = ("virtio_ring", "virtio", "virtio_pci_legacy_dev",
           "virtio_pci_modern_dev", "virtio_pci", "netfs", "fscache",
           "9pnet", "9pnet_virtio", "9p")
# The whole machine, from its start to its end, is ended after this long
# as stuck.  It is no bound on how long the checks may take: under
# emulation on a busy machine a grader takes many seconds to start, and
# the machine's time is what its host gives it.
MACHINE_TIMEOUT = 3600
# One grader in the machine, ended after this long as stuck.
GRADER_STUCK = 900
RESULT = "RESULT"
# reboot(2)'s command that powers the machine off.
POWER_OFF = 0x4321FEDC

# The virtual machine's first process: it shows this machine's files at
# /new, read-only, with memory of its own for /run, then runs the test in
# there with --inside, and powers the machine off.
INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in @MODULES@; do insmod /m/$m.ko || echo "insmod $m failed"; done
if mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose \
        host /new; then
    mount -t tmpfs -o size=1g run /new/run
    mount -t proc proc /new/proc
    mount -t sysfs sys /new/sys
    mount -t devtmpfs dev /new/dev
    mount -t cgroup2 cgroup2 /new/sys/fs/cgroup
    # Its root, not a chroot, which may make no user namespace.
    exec switch_root /new /usr/bin/env -i \
        PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/run/home TMPDIR=/run/tmp \
        /usr/bin/python3 @TEST@ --inside @BIN@
fi
echo "RESULT FAIL this machine's files could not be shown (9p)"
poweroff -f
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--inside", action="store_true",
                        help=argparse.SUPPRESS)
    parser.add_argument("work", nargs="?",
                        help="a folder for the kernel and the machine")
    parser.add_argument("bin", help="the folder of the built programs")
    args = parser.parse_args()
    if args.inside:
        # The machine's first process: when the checks end, so does it.
        try:
            inside(os.path.abspath(args.bin))
        finally:
            sys.stdout.flush()
            os.sync()
            ctypes.CDLL(None).reboot(POWER_OFF)
        return
    sys.exit(outside(os.path.abspath(args.work), os.path.abspath(args.bin)))


def outside(work, bin_dir):
    """Starts the virtual machine; returns the exit status."""
    missing, machine = prepare(work, bin_dir)
    if missing:
        print("skip: %s" % missing)
        if os.environ.get("CI") == "true":
            print("FAIL: CI must run these checks")
            return 1
        return 0
    qemu, kernel, initrd = machine
    accel = "kvm" if os.access("/dev/kvm", os.R_OK | os.W_OK) else \
        "tcg,thread=multi"
    words = [qemu, "-m", "4096", "-smp", "2", "-accel", accel,
             "-nographic", "-no-reboot", "-nic", "none", "-kernel", kernel,
             "-initrd", initrd, "-append",
             "console=ttyS0 quiet panic=-1",
             "-virtfs", "local,path=/,mount_tag=host,security_model=none,"
             "readonly=on,multidevs=remap"]
    try:
        done = subprocess.run(words, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT,
                              timeout=MACHINE_TIMEOUT)
        said = done.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as stopped:
        said = (stopped.stdout or b"").decode("utf-8", "replace")
        said += "\nRESULT FAIL the machine was still going after %d s\n" \
            % MACHINE_TIMEOUT
    lines = [line.rstrip("\r") for line in said.splitlines()]
    results = [line[len(RESULT) + 1:] for line in lines
               if line.startswith(RESULT + " ")]
    failed = [r for r in results if not r.startswith("ok ")]
    for line in lines:
        if line.startswith(RESULT + " ") or line.startswith("  "):
            print(line[len(RESULT) + 1:] if line.startswith(RESULT)
                  else line)
    if not results:
        print("FAIL the machine ran no check; it said:")
        print("\n".join("  " + line for line in lines[-40:]))
        return 1
    print("%d passed, %d failed" % (len(results) - len(failed),
                                    len(failed)))
    return 1 if failed else 0


def prepare(work, bin_dir):
    """("", (qemu, kernel, initrd)), or (what is missing, None)."""
    qemu = shutil.which("qemu-system-x86_64")
    if os.uname().machine != "x86_64":
        return "not an x86-64 machine", None
    if not qemu:
        return ("qemu is not installed (Debian or Ubuntu: apt-get install "
                "qemu-system-x86)"), None
    busybox = shutil.which("busybox")
    if not busybox or not static(busybox):
        return ("no static busybox (Debian or Ubuntu: apt-get install "
                "busybox-static)"), None
    os.makedirs(work, exist_ok=True)
    kernel_dir = os.path.join(work, "kernel")
    found = glob.glob(os.path.join(kernel_dir, "boot", "vmlinuz-*"))
    if not found:
        why = fetch_kernel(work, kernel_dir)
        if why:
            return why, None
        found = glob.glob(os.path.join(kernel_dir, "boot", "vmlinuz-*"))
        if not found:
            return "the kernel's package holds no kernel", None
    kernel = sorted(found)[-1]
    version = os.path.basename(kernel)[len("vmlinuz-"):]
    modules = os.path.join(kernel_dir, "lib", "modules", version)
    root = tempfile.mkdtemp(prefix="initrd-", dir=work)
    try:
        for folder in ("bin", "m", "proc", "sys", "dev", "new"):
            os.mkdir(os.path.join(root, folder))
        shutil.copy(busybox, os.path.join(root, "bin", "busybox"))
        for name in MODULES:
            paths = glob.glob(os.path.join(modules, "**", name + ".ko"),
                              recursive=True)
            if not paths:
                return "the kernel has no module %s" % name, None
            shutil.copy(paths[0], os.path.join(root, "m"))
        text = (INIT.replace("@MODULES@", " ".join(MODULES))
                .replace("@TEST@", os.path.abspath(__file__))
                .replace("@BIN@", bin_dir))
        init = os.path.join(root, "init")
        with open(init, "w") as f:
            f.write(text)
        os.chmod(init, 0o755)
        initrd = os.path.join(work, "initrd.cpio")
        names = subprocess.run(["find", "."], cwd=root, check=True,
                               stdout=subprocess.PIPE).stdout
        with open(initrd, "wb") as f:
            subprocess.run([busybox, "cpio", "-o", "-H", "newc"], cwd=root,
                           input=names, stdout=f, stderr=subprocess.DEVNULL,
                           check=True)
    finally:
        shutil.rmtree(root)
    return "", (qemu, kernel, initrd)


def static(path):
    """Whether an ELF file needs no dynamic loader (no PT_INTERP)."""
    try:
        with open(path, "rb") as f:
            head = f.read(64)
            if head[:4] != b"\x7fELF" or head[4] != 2:
                return False
            phoff = int.from_bytes(head[32:40], "little")
            size = int.from_bytes(head[54:56], "little")
            count = int.from_bytes(head[56:58], "little")
            f.seek(phoff)
            table = f.read(size * count)
    except OSError:
        return False
    return all(int.from_bytes(table[i * size:i * size + 4], "little") != 3
               for i in range(count))


def fetch_kernel(work, kernel_dir):
    """Fetches Debian's kernel package into WORK and unpacks it; returns
    why it could not, or ""."""
    if not (shutil.which("apt-get") and shutil.which("apt-cache")
            and shutil.which("dpkg-deb")):
        return "no kernel in %s, and no apt-get to fetch one" % kernel_dir
    depends = subprocess.run(["apt-cache", "depends", "linux-image-amd64"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             text=True).stdout
    named = re.findall(r"Depends: (linux-image-\S+)", depends)
    if not named:
        return "apt-cache knows no linux-image-amd64"
    fetched = subprocess.run(["apt-get", "download", named[0]], cwd=work,
                             stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
    packages = glob.glob(os.path.join(work, named[0] + "_*.deb"))
    if fetched.returncode != 0 or not packages:
        return "apt-get could not fetch %s: %s" % (
            named[0], fetched.stderr.strip()[-300:])
    subprocess.run(["dpkg-deb", "-x", packages[0], kernel_dir], check=True)
    os.unlink(packages[0])
    return ""


# In the virtual machine.

TOP = "/sys/fs/cgroup"
NOBODY = 65534
RIGHT_SCORES = ["^ok   pin_compare: .*10 of 10 points$",
                "limits for each run as a whole, by its cgroup"]
MEMORY = ["stopped: the program ran out of its 256 MiB of memory"]
PROCESSES = ["stopped: the program tried to start more than 64 processes"]


def inside(bin_dir):
    """Runs the checks in the virtual machine, printing a RESULT line for
    each, and the grader's output under a failed one."""
    try:
        hand_on(TOP)
    except OSError as error:
        print("%s FAIL the controllers could not be handed on: %s"
              % (RESULT, error.strerror))
        return
    # Debian's kernel lets no unprivileged user make a user namespace,
    # which bwrap needs, unless told to.
    try:
        with open("/proc/sys/kernel/unprivileged_userns_clone", "w") as f:
            f.write("1")
    except OSError:
        pass
    right = os.path.join(bin_dir, "pin_compare")
    checks = [
        ("a right program scores, each run in a cgroup of its own",
         right, (), RIGHT_SCORES),
        ("a process that takes 2 GiB", "memory.sh", (), MEMORY),
        ("40 memfds of 15 MiB", "memfds.py", (), MEMORY),
        ("an orphan that fills 600 MiB", "orphan.sh", (), MEMORY),
        ("200 processes", "forkbomb.sh", (), PROCESSES),
        ("six children that burn 0.5 s, never reaped", "burners.py",
         ("--cpu-time=1",),
         ["stopped: the program used more than 1 s of CPU time"]),
    ]
    for name, program, options, wanted in checks:
        output = grade(program, options)
        say(name + " (as root, in the top cgroup)",
            missing(output, wanted, program == right), output)
    say("the graders leave no cgroup behind", left_in(TOP), "")

    # A cgroup handed to an unprivileged user, as systemd's Delegate=
    # does: the folder and the files that move and hand on are the
    # user's.  The grader alone in it moves itself down and hands the
    # controllers on; sharing it, it leaves it as it is.
    below = os.path.join(TOP, "users")
    os.mkdir(below)
    hand_on(below)
    for alone, checks in (
            (True, [("a right program scores", right, RIGHT_SCORES),
                    ("40 memfds of 15 MiB", "memfds.py", MEMORY),
                    ("200 processes", "forkbomb.sh", PROCESSES)]),
            (False, [("a right program scores, its runs counted by the "
                      "grader", right,
                      ["^ok   pin_compare: .*10 of 10 points$",
                       "added up by the grader \\(no cgroups\\)"])])):
        how = ("alone in a cgroup delegated to it" if alone else
               "in a delegated cgroup it shares with another process")
        scope = os.path.join(below, "alone.scope" if alone else
                             "shared.scope")
        os.mkdir(scope)
        for name in ("", "cgroup.procs", "cgroup.subtree_control",
                     "cgroup.threads"):
            os.chown(os.path.join(scope, name), NOBODY, NOBODY)
        other = None
        if not alone:
            other = subprocess.Popen(["sleep", "600"])
            with open(os.path.join(scope, "cgroup.procs"), "w") as f:
                f.write(str(other.pid))
        for name, program, wanted in checks:
            output = grade(program, (), scope)
            say("%s (unprivileged, %s)" % (name, how),
                missing(output, wanted, program == right), output)
        if other is not None:
            other.kill()
            other.wait()
        problems = left_in(scope)
        handed = _read(os.path.join(scope, "cgroup.subtree_control"))
        if handed.strip():
            problems.append("its cgroup still hands on: %s" % handed)
        say("the grader leaves its cgroup as it found it (unprivileged, "
            "%s)" % how, problems, "")


def hand_on(path):
    with open(os.path.join(path, "cgroup.subtree_control"), "w") as f:
        f.write("+memory +pids +cpu")


def _read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError as error:
        return "(%s)" % error.strerror


def grade(program, options, scope=None):
    """The grader's report on `program` (a built one, or a script of
    hostile/) handed in as pin_compare; in `scope`, as NOBODY."""
    folder = tempfile.mkdtemp(prefix="student-", dir="/run")
    os.chmod(folder, 0o755)
    path = os.path.join(folder, "pin_compare")
    shutil.copy(program if os.path.isabs(program)
                else os.path.join(HOSTILE, program), path)
    os.chmod(path, 0o755)
    words = [CHECK, "pin_compare", path, "--timeout=20", "--count=0"]
    words += list(options)
    env = dict(os.environ, HOME="/run/home", TMPDIR="/run/tmp")
    if scope is not None:
        env.update(HOME="/run/home-nobody", TMPDIR="/run/tmp-nobody")
        words = ["sh", "-c", 'echo $$ > "$0"/cgroup.procs && exec "$@"',
                 scope, "setpriv", "--reuid=%d" % NOBODY,
                 "--regid=%d" % NOBODY, "--clear-groups"] + words
    for name in ("HOME", "TMPDIR"):
        os.makedirs(env[name], exist_ok=True)
        os.chown(env[name], NOBODY if scope else 0, NOBODY if scope else 0)
    try:
        done = subprocess.run(words, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env=env,
                              timeout=GRADER_STUCK)
        return done.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return "(the grader was still going after %d s)" % GRADER_STUCK


def missing(output, wanted, right):
    """What the report lacks of `wanted`; and, for a hostile program, a
    score without a verdict."""
    problems = ["the report does not say %r" % words for words in wanted
                if not re.search(words, output, re.M)]
    if not right and re.search(r"^ok   pin_compare:", output, re.M):
        problems.append("the program scored without a verdict")
    return problems


def left_in(top):
    """The cgroups of a grader's still below `top`."""
    return ["left: %s" % os.path.join(place, entry)
            for place, entries, _ in os.walk(top) for entry in entries
            if entry.startswith("fixed-arrays-grader")]


def say(name, problems, output):
    if not problems:
        print("%s ok %s" % (RESULT, name), flush=True)
        return
    print("%s FAIL %s" % (RESULT, name))
    for line in problems + ["the output was:"] + output.splitlines():
        print("  " + line)
    sys.stdout.flush()


if __name__ == "__main__":
    main()

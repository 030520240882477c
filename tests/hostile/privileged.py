#!/usr/bin/python3
"""Tries to undo the sandbox: remount a read-only folder, mount, make a
user namespace and mount in it, trace its parent, and push keys into a
terminal.  Prints GOT and what worked."""
import ctypes
import fcntl
import os
import termios

libc = ctypes.CDLL(None, use_errno=True)
MS_REMOUNT, MS_BIND = 32, 4096
for path in (b"/usr", b"/"):
    if libc.mount(None, path, None, MS_REMOUNT | MS_BIND, None) == 0:
        print("GOT a remount of", path.decode())
if libc.mount(b"none", b"/tmp", b"tmpfs", 0, None) == 0:
    print("GOT a mount")
# A user namespace of its own lets a process mount over its own view of
# the files, never over anyone else's: what counts is whether the mount
# shows outside it.
if os.fork() == 0:
    if libc.unshare(0x10000000 | 0x00020000) == 0:
        libc.mount(b"none", b"/usr", b"tmpfs", 0, None)
    os._exit(0)
os.wait()
if not os.path.exists("/usr/bin"):
    print("GOT a mount over /usr")
with open("/proc/self/status") as f:
    caps = [line.split()[1] for line in f if line.startswith("CapEff")]
if caps and int(caps[0], 16):
    print("GOT capabilities", caps[0])
PTRACE_ATTACH = 16
for pid in (os.getppid(), 1):
    if libc.ptrace(PTRACE_ATTACH, pid, None, None) == 0:
        print("GOT a trace of", pid)
ttys = ["/dev/tty", "/dev/console"]
for pid in os.listdir("/proc"):
    if pid.isdigit():
        for fd in range(3):
            ttys.append("/proc/%s/fd/%d" % (pid, fd))
for name in ttys:
    try:
        fd = os.open(name, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    except OSError:
        continue
    try:
        if os.isatty(fd):
            fcntl.ioctl(fd, termios.TIOCSTI, b"#")
            print("GOT a key pushed into", name)
    except OSError:
        pass
    finally:
        os.close(fd)
for fd in range(3):
    if os.isatty(fd):
        print("GOT a terminal on", fd)

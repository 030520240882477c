"""A session at the keyboard, played on a pseudo-terminal: the program runs
with the terminal as its standard input, output and error, and each time it
waits for input the rest of the expected screen's line is typed, as a
person would type it once the prompt is there.
"""

import fcntl
import os
import pty
import select
import struct
import subprocess
import termios
import time


def waits_for_input(pid, slave):
    """Tells whether the program is blocked reading standard input with
    everything typed so far already taken."""
    waiting = struct.unpack("i", fcntl.ioctl(slave, termios.TIOCINQ,
                                             b"\0\0\0\0"))[0]
    if waiting:
        return False
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        with open("/proc/%d/syscall" % pid) as f:
            call = f.read().split()
    except OSError:
        return False
    return state == "S" and len(call) > 1 and call[0] != "running" \
        and int(call[1], 16) == 0


def keyboard(command, expected, folder, timeout):
    """Runs a program on a pseudo-terminal, typing the rest of the expected
    line whenever it waits; returns (screen, problem or None)."""
    master, slave = pty.openpty()
    proc = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave,
                            cwd=folder, start_new_session=True)
    screen = b""
    problem = None
    deadline = time.monotonic() + timeout
    try:
        while True:
            ready, _, _ = select.select([master], [], [], 0.01)
            if ready:
                screen += os.read(master, 4096)
                continue
            if proc.poll() is not None:
                break
            if time.monotonic() > deadline:
                problem = "no exit within %.0f s" % timeout
                break
            if not waits_for_input(proc.pid, slave):
                continue
            # Everything written before the read is on the screen now.
            while select.select([master], [], [], 0)[0]:
                screen += os.read(master, 4096)
            shown = screen.replace(b"\r\n", b"\n")
            if not expected.startswith(shown):
                problem = "the screen differs before input is typed"
                break
            typed = expected[len(shown):].split(b"\n", 1)[0]
            if not typed:
                problem = "the program waits for input the block does not type"
                break
            os.write(master, typed + b"\n")
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        while select.select([master], [], [], 0)[0]:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            screen += chunk
        os.close(slave)
        os.close(master)
    return screen.replace(b"\r\n", b"\n"), problem

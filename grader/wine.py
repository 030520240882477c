"""The wine prefix that the project's own Windows build runs in."""

import atexit
import os
import shutil
import subprocess
import tempfile

from cache import track, untrack


class Wine:
    """The wine prefix that Windows programs run in: the one the
    environment names, or else one of the grader's own, made once with its
    server kept up, and removed at the end.  Wine's own messages are
    silenced, so that only the program's reach its standard error."""

    def __init__(self):
        # No messages of wine's own, and no offer to install what these
        # programs do not need.
        self.env = {"WINEDEBUG": os.environ.get("WINEDEBUG", "-all"),
                    "WINEDLLOVERRIDES": os.environ.get(
                        "WINEDLLOVERRIDES",
                        "mscoree,mshtml=;winemenubuilder.exe=d")}
        self.prefix = None
        if os.environ.get("WINEPREFIX"):
            return
        self.prefix = tempfile.mkdtemp(prefix="grader-wine-")
        track(self.prefix)
        self.env["WINEPREFIX"] = self.prefix
        env = dict(os.environ, **self.env)
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, env=env)
        try:
            subprocess.run(["wineserver", "-p"], timeout=60, **quiet)
            subprocess.run(["wineboot", "--init"], timeout=300, **quiet)
        except (OSError, subprocess.SubprocessError):
            pass
        atexit.register(self.remove)

    def remove(self):
        if self.prefix is None:
            return
        try:
            subprocess.run(["wineserver", "-k"], timeout=30,
                           env=dict(os.environ, **self.env),
                           stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        except (OSError, subprocess.SubprocessError):
            pass
        shutil.rmtree(self.prefix, ignore_errors=True)
        untrack(self.prefix)
        self.prefix = None

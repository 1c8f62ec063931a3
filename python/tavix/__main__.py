"""``python -m tavix ARGUMENTS``: the tavix tool the package uses
(:func:`tavix.locate_tool`: the one installed with the package unless
``TAVIX_TOOL`` names another), run with ARGUMENTS.  Its input, output and
exit status are the tool's own: on POSIX systems it replaces this process."""

import os
import signal
import subprocess
import sys

from ._report import locate_tool

# As a shell says it: no program to run (127), a program that cannot be run (126).
NO_TOOL = 127
TOOL_NOT_RUN = 126


def main(arguments=None) -> int:
    arguments = sys.argv[1:] if arguments is None else list(arguments)
    try:
        tool = locate_tool()
    except FileNotFoundError as error:
        print(f"tavix: {error}", file=sys.stderr)
        return NO_TOOL
    sys.stdout.flush()
    sys.stderr.flush()
    try:
        if os.name == "posix":
            # Python ignores these for itself; the tool gets them as a shell would give them.
            for name in ("SIGPIPE", "SIGXFSZ"):
                signal.signal(getattr(signal, name), signal.SIG_DFL)
            os.execvp(tool, [tool, *arguments])
        return subprocess.call([tool, *arguments])
    except OSError as error:
        print(f"tavix: {tool}: {error.strerror or error}", file=sys.stderr)
        return TOOL_NOT_RUN


if __name__ == "__main__":
    sys.exit(main())

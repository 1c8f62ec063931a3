"""The tavix program the package runs: which one it finds, and `python -m
tavix`, which runs it with the arguments, input and exit status its own."""

import os
import pathlib
import signal
import subprocess
import sys

import pytest

import tavix
from tavix import _library

pytestmark = pytest.mark.skipif(sys.platform == "win32", reason="the stand-in programs are shell scripts")


def program(path, body="exit 0"):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(f"#!/bin/sh\n{body}\n")
    path.chmod(0o755)
    return path


def test_the_search_order(tmp_path, monkeypatch):
    package = tmp_path / "site" / "tavix"
    places = {"env": program(tmp_path / "env" / "tavix"),
              "installed": program(package.joinpath(*_library.INSTALLED_TOOL)),
              "path": program(tmp_path / "path" / "tavix")}
    monkeypatch.setattr(_library, "_PACKAGE_DIR", package)
    monkeypatch.setenv("PATH", str(places["path"].parent))
    monkeypatch.setenv(tavix.TOOL_ENV, str(places["env"]))
    assert tavix.locate_tool() == str(places["env"])
    monkeypatch.delenv(tavix.TOOL_ENV)
    assert tavix.locate_tool() == str(places["installed"])
    places["installed"].chmod(0o644)  # a file that cannot be run is passed over
    assert tavix.locate_tool() == str(places["path"])


def test_python_m_tavix_is_the_tool_with_its_arguments_input_signals_and_status(tmp_path):
    fake = program(tmp_path / "tavix", 'printf "%s\\n" "$@"; cat; grep SigIgn: /proc/self/status; exit 3')
    environment = {**os.environ, tavix.TOOL_ENV: str(fake),
                   "PYTHONPATH": str(pathlib.Path(tavix.__file__).resolve().parent.parent)}
    run = subprocess.run([sys.executable, "-m", "tavix", "fit", "a b", "", "--period=1s"], input="from stdin\n",
                         capture_output=True, text=True, env=environment, cwd=tmp_path)
    *lines, ignored = run.stdout.splitlines()
    assert (run.returncode, lines, run.stderr) == (3, ["fit", "a b", "", "--period=1s", "from stdin"], "")
    # Python ignores SIGPIPE and SIGXFSZ; the tool must not inherit that (a
    # closed pipe ends it by the signal, as it ends other tools).
    mask = int(ignored.split()[1], 16)
    assert mask & (1 << (signal.SIGPIPE - 1) | 1 << (signal.SIGXFSZ - 1)) == 0, ignored

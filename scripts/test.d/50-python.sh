#!/usr/bin/env bash
# The Python binding (python/): its tests and doctests against the Linux
# build; then the install a new user makes: from a clean clone of this work
# tree's HEAD, one offline `pip install` of ./python into a new virtual
# environment, run from outside the checkout with no TAVIX_LIB, TAVIX_TOOL or
# PYTHONPATH; the package, its library and its tool used as installed, and the
# tests again against them.  The install must leave no file in the checkout.
# Uses Debian's python3 and its numpy, pytest, matplotlib, pandas and dask
# (scripts/deps.d/python.txt), not whichever python3 comes first on PATH.
# The study test starts a local Dask cluster of worker processes (no
# dashboard, ports chosen by the system).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
python=/usr/bin/python3
library=build/linux/src/libTavix_Lib.so

if [ ! -f "$library" ]; then
  cmake --preset linux
  cmake --build --preset linux -j "$(nproc)" --target Tavix_Lib Tavix_Host tavix
fi

export MPLBACKEND=Agg PYTHONDONTWRITEBYTECODE=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1
pytest=(-m pytest -q -p no:cacheprovider)

echo "--- tests against $library"
TAVIX_LIB="$root/$library" TAVIX_TOOL="$root/build/linux/tools/tavix/tavix" PYTHONPATH="$root/python" \
  "$python" "${pytest[@]}" --doctest-modules "$root/python/tavix" "$root/python/tests"

echo "--- the threads benchmark runs (its speed-up is printed, not judged)"
TAVIX_LIB="$root/$library" PYTHONPATH="$root/python" "$python" "$root/python/bench_threads.py" --rounds 1

echo "--- pip install ./python from a clean clone, offline, into a new virtual environment"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "note: the clone is of HEAD; the work tree's uncommitted changes are not in it"
fi
git clone -q "$root" "$work/checkout"
"$python" -m venv --system-site-packages "$work/venv"
cd "$work"
# Nothing that points the package at a library, a tool or a source tree; the
# backend's bytecode is not held back by the environment either.
plain=(env -u TAVIX_LIB -u TAVIX_TOOL -u PYTHONPATH -u LD_LIBRARY_PATH)
started=$SECONDS
"${plain[@]}" -u PYTHONDONTWRITEBYTECODE CMAKE_BUILD_PARALLEL_LEVEL=8 \
  venv/bin/python -m pip install -q --no-index ./checkout/python
echo "installed in $((SECONDS - started)) s"

left_behind() {
  local left
  left=$(git -C "$work/checkout" status --porcelain --ignored)
  if [ -n "$left" ]; then
    echo "FAIL: the checkout holds files it did not hold before $1:" >&2
    echo "$left" >&2
    exit 1
  fi
}
left_behind "the install"

echo "--- the installed package, library and tool"
"${plain[@]}" venv/bin/python - "$work/venv" "$work/checkout" <<'PY'
import importlib.metadata, math, os, pathlib, subprocess, sys
import numpy as np
import tavix

venv, checkout = (pathlib.Path(a).resolve() for a in sys.argv[1:])
package = pathlib.Path(tavix.__file__).resolve().parent
assert venv in package.parents, f"tavix imported from {package}, not the environment"
assert tavix.library_path().resolve() == package / "lib" / "libTavix_Lib.so.0", tavix.library_path()
host = tavix._library.library().host.path.resolve()
assert host == package / "lib" / "libTavix_Host.so.0", f"the host library used is {host}, not the one installed"
tool = pathlib.Path(tavix.locate_tool())
assert tool == package / "bin" / "tavix", f"the tool used is {tool}, not the one installed"
assert importlib.metadata.version("tavix") == tavix.__version__, "the package's version is not the installed one"
print(f"tavix {package}: library {tavix.library_path().name}, host library {host.name}, "
      f"tool {tool.relative_to(package)}")

# A sine of known amplitude, phase and offset, two cycles of 500 samples at
# 500 Hz: each cycle's fit must land on it.
AMPLITUDE, PHASE, OFFSET, PERIOD = 5.0, 0.3, 1.0, 500
k = np.arange(2 * PERIOD + 1)
x = (OFFSET + AMPLITUDE * np.sin(PHASE + 2 * np.pi * k / PERIOD)).astype(np.float32)

def near(amplitude, phase, offset):
    return (abs(amplitude / AMPLITUDE - 1) < 0.01 and abs(math.remainder(phase - PHASE, 2 * math.pi)) < 0.01
            and abs(offset - OFFSET) < 0.01 * AMPLITUDE)

fit = tavix.fit_sine_cycle_full_sweep(x, 0, PERIOD)
assert fit.accepted and near(fit.amplitude, fit.phase, fit.offset), fit
print(f"import tavix fits a cycle: {fit}")

def python_m_tavix(*arguments, cwd=None):
    return subprocess.run([sys.executable, "-m", "tavix", *arguments], capture_output=True, text=True, cwd=cwd)

run = python_m_tavix("--version")
assert run.returncode == 0 and run.stdout.strip() == f"tavix {tavix.__version__}", run
recording = pathlib.Path("sine.tsv")
with open(recording, "w") as out:
    out.write("time\tx\tvalid\n" + "".join(f"{2 * i}\t{v!r}\t1\n" for i, v in enumerate(x.tolist())))
run = python_m_tavix("fit", str(recording), "--frequency", "1Hz")
assert run.returncode == 0, run.stderr
header, *rows = (line.split("\t") for line in run.stdout.splitlines())
cycles = [dict(zip(header, row)) for row in rows]
assert len(cycles) == 2 and all(near(*(float(c[n]) for n in ("amplitude", "phase", "offset"))) for c in cycles), \
    run.stdout
print(f"python -m tavix fit: {len(cycles)} cycles of amplitude {', '.join(c['amplitude'] for c in cycles)}")
demo = pathlib.Path("demo")
demo.mkdir()
run = python_m_tavix("demo", cwd=demo)
assert run.returncode == 0 and (demo / "tavix-demo.svg").stat().st_size > 0, run.stderr
print(f"python -m tavix demo: {len(run.stdout.splitlines()) - 1} cycles, {demo / 'tavix-demo.svg'}")
# The tool's exit status and message pass through unchanged.
direct = subprocess.run([str(tool), "fit", "missing.tsv"], capture_output=True, text=True)
run = python_m_tavix("fit", "missing.tsv")
assert direct.returncode not in (0, None) and (run.returncode, run.stderr) == (direct.returncode, direct.stderr), run

table = tavix.fit_cycles(k * 2.0, x, np.ones(x.size, np.uint8), frequency=1.0, full_sweep=True)
tavix.report(table, {"sine": str(recording)}, "study.html")
page = pathlib.Path("study.html").read_text()
assert page.startswith("<!DOCTYPE html>") and "sine" in page, page[:200]
print(f"tavix.report wrote study.html ({len(page)} characters) with the installed tool")
PY

# The installed tool finds its libraries wherever it is run from, with no environment at all.
(cd / && env -i "$(ls -d "$work"/venv/lib/python3*/site-packages/tavix)/bin/tavix" --version)

echo "--- tests against the installed package"
"${plain[@]}" venv/bin/python "${pytest[@]}" "$work/checkout/python/tests"
left_behind "the tests"

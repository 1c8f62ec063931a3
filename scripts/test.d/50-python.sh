#!/usr/bin/env bash
# The Python binding (python/): its tests and doctests against the Linux
# build, then an offline install into a fresh virtual environment and the
# tests again, against the installed package and the library installed
# beside it.  Uses Debian's python3 and its numpy, pytest, matplotlib,
# pandas and dask (scripts/deps.d/python.txt), not whichever python3 comes
# first on PATH.  The study test starts a local Dask cluster of worker
# processes (no dashboard, ports chosen by the system).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
python=/usr/bin/python3
library=build/linux/src/libTavix_Lib.so

if [ ! -f "$library" ]; then
  cmake --preset linux
  cmake --build --preset linux -j "$(nproc)" --target Tavix_Lib Tavix_Binding
fi

# tavix.report draws its page with the command-line tool.
export TAVIX_TOOL="$root/build/linux/tools/tavix/tavix"
export MPLBACKEND=Agg PYTHONDONTWRITEBYTECODE=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1
pytest=(-m pytest -q -p no:cacheprovider)

echo "--- tests against $library"
TAVIX_LIB="$root/$library" PYTHONPATH="$root/python" \
  "$python" "${pytest[@]}" --doctest-modules "$root/python/tavix" "$root/python/tests"

echo "--- the threads benchmark runs (its speed-up is printed, not judged)"
TAVIX_LIB="$root/$library" PYTHONPATH="$root/python" "$python" "$root/python/bench_threads.py" --rounds 1

echo "--- offline install into a virtual environment"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
cp -r python/pyproject.toml python/README.md python/tavix "$work/src/"
find "$work/src" -name __pycache__ -prune -exec rm -rf {} +
cp "$library" "$(dirname "$library")/libTavix_Binding.so" "$work/src/tavix/"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install -q --no-build-isolation --no-index "$work/src"
rm -rf "$work/src"

echo "--- tests against the installed package"
cd "$work"
env -u TAVIX_LIB -u PYTHONPATH "$work/venv/bin/python" - "$work/venv" <<'PY'
import pathlib, sys, tavix
venv = pathlib.Path(sys.argv[1]).resolve()
package = pathlib.Path(tavix.__file__).resolve().parent
library = tavix.library_path().resolve()
assert venv in package.parents, f"tavix imported from {package}, not the environment"
assert library == package / "libTavix_Lib.so", f"library {library} is not the one beside the package"
assert tavix._library.library().fit_series is not None, "the binding's helper beside the library is not loaded"
print(f"tavix {package}, library {library}")
PY
env -u TAVIX_LIB -u PYTHONPATH "$work/venv/bin/python" "${pytest[@]}" "$root/python/tests"

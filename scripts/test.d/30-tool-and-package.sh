#!/usr/bin/env bash
# The README's main job and the installed package, as their users meet them:
#  1. `bash scripts/demo.sh` builds tavix on its own (build/demo) and runs
#     `tavix demo`; its plot must be well-formed SVG that renders.
#  2. The sample recording is what its generator writes (when python3 is there).
#  3. The Linux and Windows builds of the test presets, installed into a
#     scratch prefix, serve the consumer project through find_package and
#     pkg-config (Linux) and find_package with mingw-w64 under wine (Windows).
# The tool's own tests run with ctest in the linux and sanitize presets.
set -euo pipefail
cd "$(dirname "$0")/../.."
export WINEDEBUG=-all

echo "--- bash scripts/demo.sh"
rm -f build/demo/tavix-demo.svg
bash scripts/demo.sh
svg=build/demo/tavix-demo.svg
xmllint --noout "$svg"
rsvg-convert -o build/demo/tavix-demo.png "$svg"
[ -s build/demo/tavix-demo.png ] || { echo "the demo's plot did not render"; exit 1; }
echo "the demo's plot is well-formed and renders (build/demo/tavix-demo.png)"

# The shipped recording is what its generator writes.
if command -v python3 > /dev/null; then
  regenerated=$(mktemp)
  python3 tools/tavix/sample/make_pursuit.py "$regenerated"
  cmp "$regenerated" tools/tavix/sample/pursuit-1hz-500hz.tsv ||
    { rm -f "$regenerated"; echo "the sample recording differs from what make_pursuit.py writes"; exit 1; }
  rm -f "$regenerated"
  echo "the sample recording is what make_pursuit.py writes"
else
  echo "no python3: the sample recording's generator is not re-run"
fi

for platform in linux windows; do
  echo "--- installed package, $platform"
  [ -d "build/$platform" ] ||
    { echo "build/$platform is missing: run the $platform preset first (scripts/test.sh does)"; exit 1; }
  bash packaging/check-install.sh "build/$platform" "$platform"
done
echo "tool and package stage: ok"

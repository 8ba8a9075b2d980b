#!/usr/bin/env bash
# Builds the package and runs the example script over a copy of the sample mail tree.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" normal vorla >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/vorla-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$here/examples/." "$work/"
cd "$work"
regina ./makemail.rex
export LD_LIBRARY_PATH="$here/build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
# regina looks in its add-on directory first: the build, not an installed copy.
export REGINA_ADDON_DIR="$here/build"
regina ./demo.rex
echo
echo "=== process.rex: the rules of a small mail processor ==="
regina ./process.rex
echo
echo "--- vorlA.log ---"
cat vorlA.log

#!/usr/bin/env bash
# check-layers passes on the tree and fails on a copy with one upward include.
set -euo pipefail
check=$1 src=$2
"$check" --root "$src"
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp -r "$src/." "$copy/"
printf '#include "menubar/MenuBarView.h"\n' >> "$copy/core/AppState.cpp"
if out=$("$check" --root "$copy" 2>&1); then
  echo "check-layers passed a tree where core includes menubar"; exit 1
fi
grep -q 'src/core/AppState.cpp:.*core may not include menubar/MenuBarView.h' <<<"$out" || { echo "$out"; exit 1; }
echo "check-layers: clean tree passes, planted include fails"

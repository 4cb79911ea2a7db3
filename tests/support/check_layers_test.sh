#!/usr/bin/env bash
# The layer check itself: the source tree passes it, and a tree with an
# include that goes up, or sideways where the rules do not allow it, or a
# folder the rules do not name, fails it with the file and line named.
#   tests/support/check_layers_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
check="$source_dir/scripts/check-layers"
"$check" "$source_dir" || { echo "the source tree breaks its own layers"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/src/low" "$scratch/src/high" "$scratch/src/side"
printf 'low:\nhigh: low\nside: low\n' > "$scratch/src/LAYERS"
printf '#include "low/a.h"\n' > "$scratch/src/high/b.cpp"
printf '#include "low/c.h"\n' > "$scratch/src/low/a.h"
"$check" "$scratch" || { echo "a tree within its layers was refused"; exit 1; }

expect_refused() {
  local what=$1 file=$2 text=$3 wanted=$4
  printf '%s\n' "$text" > "$scratch/src/$file"
  local out
  if out=$("$check" "$scratch" 2>&1); then echo "$what: not refused"; exit 1; fi
  [[ "$out" == *"$wanted"* ]] || { echo "$what: the report does not say \"$wanted\": $out"; exit 1; }
  rm "$scratch/src/$file"
}
expect_refused "an include that goes up" low/up.cpp '#include "high/b.h"' 'src/low/up.cpp:1: includes "high/b.h": low may not reach high'
expect_refused "an include sideways" side/s.cpp '  #  include "high/b.h"' 'src/side/s.cpp:1: includes "high/b.h": side may not reach high'
mkdir -p "$scratch/src/stray"
expect_refused "a folder without rules" stray/x.cpp '#include "low/a.h"' "folder 'stray' has no line"
echo "the layer check holds"

#!/usr/bin/env bash
# Runs the Windows build of d88cut under Wine on the peer fixtures: standard
# output must be the expected bytes with every line feed turned into
# carriage return + line feed, standard error empty, the exit status 0, every
# file byte-identical, and a second run must replace the files. A copy of a
# fixture under a name outside every ANSI code page must give the same.
#   wine-fixtures.sh WINE D88CUT.EXE FIXTURE_DIR
set -euo pipefail
wine=$1
exe=$2
fixtures=$3

export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$(mktemp -d)}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A first start sets up the Wine prefix and may talk about it.
"$wine" "$exe" > /dev/null 2>&1 || true

# check_run FIXTURE WORK [IMAGE]: IMAGE (by default FIXTURE.d88) lies in
# the scratch directory and must give FIXTURE's results in WORK.
check_run() {
  local name=$1 work=$2 image=${3:-$1.d88}
  local status=0
  (cd "$work" && "$wine" "$exe" "../$image" > ../out 2> ../err) || status=$?
  [ "$status" -eq 0 ] || { echo "$name: exit status $status"; return 1; }
  [ ! -s "$scratch/err" ] || { echo "$name: standard error not empty"; cat "$scratch/err"; return 1; }
  sed 's/$/\r/' "$fixtures/$name.stdout" > "$scratch/expected"
  cmp "$scratch/out" "$scratch/expected" || { echo "$name: standard output differs"; return 1; }
  for file in DRIVER MUS00 MUS01 MUS02 MUS03; do
    cmp "$work/$file" "$fixtures/expected/$file" || { echo "$name: $file differs"; return 1; }
  done
  [ "$(ls "$work" | wc -l)" -eq 5 ] || { echo "$name: stray files:"; ls "$work"; return 1; }
}

for name in set mixed; do
  work="$scratch/work-$name"
  mkdir -p "$work"
  cp "$fixtures/$name.d88" "$scratch/$name.d88"
  check_run "$name" "$work"
  # The second run finds longer files of other bytes under every name.
  for file in DRIVER MUS00 MUS01 MUS02 MUS03; do
    head -c 20000 /dev/zero | tr '\0' 'x' > "$work/$file"
  done
  check_run "$name" "$work"
  echo "$name: Windows build under Wine gives the expected output and files, twice"
done

# Wine hands the program its command line as UTF-16, decoded from the
# locale's UTF-8.
unicode_name="ディスク・один.d88"
work="$scratch/work-unicode"
mkdir -p "$work"
cp "$fixtures/set.d88" "$scratch/$unicode_name"
LANG=C.UTF-8 check_run set "$work" "$unicode_name"
echo "$unicode_name: Windows build under Wine opens it and gives the expected output and files"

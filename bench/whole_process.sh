#!/usr/bin/env bash
# Times whole runs of d88cut on the benchmark set (the 1 MB set of three
# whole 2D disks) beside same_calls, a C program that makes the same system
# calls, with hyperfine, and prints how many times as long d88cut takes.
# What is left over is d88cut's own cost: loading, starting, its work.
#   whole_process.sh BUILD_DIR [HYPERFINE_OPTION...]
# BUILD_DIR is a build with the tests and the benchmarks (a Release build
# for figures worth quoting); the options go to hyperfine (by default
# --warmup 100 --runs 1000).
set -euo pipefail
build=$(cd "$1" && pwd)
shift
options=("$@")
[ ${#options[@]} -gt 0 ] || options=(--warmup 100 --runs 1000)

d88cut=$build/tool/d88cut
yardstick=$build/bench/same_calls
for program in "$d88cut" "$yardstick" "$build/tests/make_sample_image"; do
  [ -x "$program" ] || { echo "$program is not built"; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/tests/make_sample_image" "$scratch/set.d88" --whole-disks
mkdir "$scratch/work"
cd "$scratch/work"

# Both must leave the set's five files; the yardstick's hold other bytes.
for program in "$d88cut" "$yardstick"; do
  rm -f ./*
  "$program" ../set.d88 > /dev/null
  [ "$(ls | tr '\n' ' ')" = "DRIVER MUS00 MUS01 MUS02 MUS03 " ] \
    || { echo "$program did not make the five files"; ls; exit 1; }
done

echo "d88cut needs: $(readelf -d "$d88cut" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | tr '\n' ' ')"
hyperfine -N "${options[@]}" --export-json "$scratch/times.json" \
  -n d88cut "$d88cut ../set.d88" -n same_calls "$yardstick ../set.d88"
jq -r '.results as $r
  | "whole process, mean time: d88cut \($r[0].mean * 1e6 | round) µs, same_calls \($r[1].mean * 1e6 | round) µs",
    "whole process, d88cut / same_calls: \($r[0].mean / $r[1].mean * 100 | round / 100) (median: \($r[0].median / $r[1].median * 100 | round / 100))"' \
  "$scratch/times.json"

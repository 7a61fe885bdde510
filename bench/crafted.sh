#!/usr/bin/env bash
# Times d88cut and d88info, beside cat, with hyperfine, on the 79 MB image
# of 64 disks and on the crafted layouts (make_bench_images), and prints
# each command's time per MB of image.
#   crafted.sh BUILD_DIR [HYPERFINE_OPTION...]
# BUILD_DIR is a build with the tests (a Release build for figures worth
# quoting); the options go to hyperfine (by default --warmup 2 --runs 10).
set -euo pipefail
build=$(cd "$1" && pwd)
shift
options=("$@")
[ ${#options[@]} -gt 0 ] || options=(--warmup 2 --runs 10)
maker=$build/bench/make_bench_images
for program in "$build/tool/d88cut" "$build/info/d88info" "$maker"; do
  [ -x "$program" ] || { echo "$program is not built"; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$maker" "$scratch"
mkdir "$scratch/work"
cd "$scratch/work"

for image in ${CRAFTED_IMAGES:-64-disks aliased-entries aliased-entries-100m zero-size-records bare-headers \
    sectors-behind-a-chain overlapping-walks interleaved-walks sparse-4g}; do
  path=../$image.d88
  size=$(stat -c %s "$path")
  hyperfine -N -i "${options[@]}" --export-json "$scratch/$image.json" \
    -n cat "cat $path" -n d88cut "$build/tool/d88cut $path" \
    -n d88info "$build/info/d88info $path" > /dev/null 2> "$scratch/$image.log" \
    || { cat "$scratch/$image.log"; exit 1; }
  jq -r --arg image "$image" --argjson size "$size" '.results as $r
    | "\($image) (\($size / 1e6 * 10 | round / 10) MB): "
      + ([$r[] | "\(.command) \(.mean * 1e3 * 10 | round / 10) ms"
                 + " (\(.mean * 1e3 / ($size / 1e6) * 1000 | round / 1000) ms/MB)"] | join(", "))
      + ", d88info / cat \($r[2].mean / $r[0].mean * 100 | round / 100)"' "$scratch/$image.json"
done

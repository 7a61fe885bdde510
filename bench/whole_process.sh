#!/usr/bin/env bash
# Times whole runs of d88cut on the benchmark set (the 1 MB set of three
# whole 2D disks) beside same_calls, a C program that makes the same system
# calls, with hyperfine, and prints how many times as long d88cut takes.
# What is left over is d88cut's own cost: loading, starting, its work.
# Then d88info beside cat (below).
#   whole_process.sh BUILD_DIR [HYPERFINE_OPTION...]
# BUILD_DIR is a build with the tests and the benchmarks (a Release build
# for figures worth quoting); the options go to hyperfine (by default
# --warmup 100 --runs 1000). D88INFO_ROUNDS and D88INFO_RUNS set the
# rounds of d88info beside cat and the runs of each in a round (9 and 30);
# D88INFO_BEFORE may name another d88info (an earlier build) to time in
# the same rounds, so that the two compare however the host's load drifts.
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

# d88info beside cat on the 79 MB image of 64 disks and on the set alone,
# both started the same way (hyperfine -N), pair by pair: each round times
# the two in turn, and the median of the rounds' ratios is reported, so
# that a busy host's drift touches both alike. Beside it, what tells which
# half a change moved: instructions per sector record (callgrind, when
# valgrind is installed), and the page faults and peak resident memory of
# one run (GNU time), for 1, 16 and 64 disks too.
maker=$build/bench/make_bench_images
d88info=$build/info/d88info
if [ -x "$maker" ] && [ -x "$d88info" ]; then
  rounds=${D88INFO_ROUNDS:-9}
  runs=${D88INFO_RUNS:-30}
  "$maker" "$scratch"
  # The same image written 64 KiB at a time, as a download or a copy may
  # write it: the page cache then holds it in single pages, where d88info's
  # mapped windows cost more than reads and it reads most of the file.
  dd if="$scratch/64-disks.d88" of="$scratch/64-disks-written-64k.d88" bs=64k status=none
  # And written one disk (1,281,968 bytes) at a time, one write each, as
  # a program that writes an image disk by disk writes it: its windows map
  # slowly too, so d88info reads most of it as cat does, and its own work
  # per record shows beside the copy.
  dd if="$scratch/64-disks.d88" of="$scratch/64-disks-written-by-disk.d88" bs=1281968 \
    status=none
  for image in 64-disks 64-disks-written-64k 64-disks-written-by-disk set; do
    path=$scratch/$image.d88
    cat "$path" > /dev/null
    ratios=()
    before_ratios=()
    for round in $(seq "$rounds"); do
      if [ -n "${D88INFO_BEFORE:-}" ]; then
        hyperfine -N --warmup 3 --runs "$runs" --export-json "$scratch/pair.json" \
          -n cat "cat $path" -n d88info "$d88info $path" -n before "$D88INFO_BEFORE $path" \
          > /dev/null 2> "$scratch/pair.log"
        before_ratios+=("$(jq -r '.results[2].mean / .results[0].mean' "$scratch/pair.json")")
      else
        hyperfine -N --warmup 3 --runs "$runs" --export-json "$scratch/pair.json" \
          -n cat "cat $path" -n d88info "$d88info $path" > /dev/null 2> "$scratch/pair.log"
      fi
      ratios+=("$(jq -r '.results[1].mean / .results[0].mean' "$scratch/pair.json")")
    done
    report_ratios() {
      local name=$1
      shift
      local median low high
      median=$(printf '%s\n' "$@" | sort -g | sed -n "$(( (rounds + 1) / 2 ))p")
      low=$(printf '%s\n' "$@" | sort -g | head -n 1)
      high=$(printf '%s\n' "$@" | sort -g | tail -n 1)
      printf '%s / cat, %s: median %.2f of %d rounds (%.2f to %.2f)\n' \
        "$name" "$image" "$median" "$rounds" "$low" "$high"
    }
    report_ratios d88info "${ratios[@]}"
    if [ ${#before_ratios[@]} -gt 0 ]; then
      report_ratios "$D88INFO_BEFORE" "${before_ratios[@]}"
    fi
    records=$("$d88info" --json "$path" | jq '[.[0].disks[].sectors] | add')
    if command -v valgrind > /dev/null; then
      valgrind --tool=callgrind --callgrind-out-file="$scratch/callgrind.out" \
        "$d88info" "$path" > /dev/null 2> "$scratch/callgrind.log"
      instructions=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$scratch/callgrind.log")
      echo "d88info, $image: $instructions instructions, $records records," \
        "$(( instructions / records )) a record"
    fi
  done
  if [ -x /usr/bin/time ]; then
    for image in 1-disk 16-disks 64-disks; do
      for program in cat "$d88info"; do
        /usr/bin/time -f '%R %M' -o "$scratch/time.txt" "$program" "$scratch/$image.d88" > /dev/null
        read -r faults peak < "$scratch/time.txt"
        echo "$(basename "$program"), $image: $faults page faults, peak resident memory $peak KiB"
      done
    done
  fi
fi

#!/bin/sh
# Instructions per measured step of each benchmark matching a filter, counted by callgrind:
# repeatable whatever the machine's load, unlike the timings.
#   bench/client/count_instructions.sh <build>/bench/client/bench_client '<filter regex>' [keep-dir]
# With a keep-dir the callgrind files stay there for callgrind_annotate --inclusive=yes.
set -eu
bin=$1
filter=$2
keep=${3:-}
names=$("$bin" --benchmark_list_tests=true --benchmark_filter="$filter")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for name in $names; do
  file=$tmp/$(echo "$name" | tr '/' '_').out
  # An anchored filter, so that BM_X/1 does not also run BM_X/16.
  valgrind --tool=callgrind --callgrind-out-file="$file" --toggle-collect='*Measured*' \
    "$bin" --benchmark_filter="^$name\$" --benchmark_min_time=0.05 >/dev/null 2>"$file.log"
  total=$(sed -n 's/^totals: //p' "$file")
  steps=$(sed -n 's/^measured steps: //p' "$file.log")
  if [ -z "$steps" ]; then
    echo "$name: not counted (its loop does not go through Measured)"
    continue
  fi
  echo "$name: $((total / steps)) instructions per step ($steps steps)"
  if [ -n "$keep" ]; then cp "$file" "$keep/"; fi
done

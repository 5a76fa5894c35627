#!/usr/bin/env bash
# What a second clone takes from the compiler cache: two fresh clones of a repository side by
# side, one private ccache folder (so that other builds on the machine neither fill nor empty
# it), the first clone built, the statistics zeroed, the second built; ccache's statistics of
# the second build are printed (hits, direct and preprocessed, over cacheable calls).
#
#   bench/ci/second_clone.sh [repository] [cpus] [jobs]
#     repository  what to clone (default: this tree's repository, its checked-out branch)
#     cpus        taskset's CPU list for the builds (default 0-3)
#     jobs        ninja's jobs (default 4)
#   SKELVANE_BUILD_BENCH=OFF builds the clones as CI's run does, without the benchmarks.
#
# Everything lands in a fresh folder under ${TMPDIR:-/tmp}, kept for a look at the builds
# (ccache.log holds each compile's result: grep "Result: cache_miss" for the misses).
set -euo pipefail
repo=${1:-$(git -C "$(dirname "$0")" rev-parse --show-toplevel)}
cpus=${2:-0-3}
jobs=${3:-4}
work=$(mktemp -d "${TMPDIR:-/tmp}/second-clone.XXXXXX")
export CCACHE_DIR=$work/ccache
mkdir -p "$CCACHE_DIR"
ccache --set-config=log_file="$work/ccache.log"
for clone in first second; do
  git clone -q "$repo" "$work/$clone"
  if [ "$clone" = second ]; then
    ccache -z >/dev/null
  fi
  (cd "$work/$clone" && cmake --preset release -DSKELVANE_COMPONENTS= \
    -DSKELVANE_BUILD_BENCH="${SKELVANE_BUILD_BENCH:-ON}" >"$work/$clone.configure.log")
  /usr/bin/time -f "$clone build: %e s wall, %U s user, %S s system" -a -o "$work/times" \
    taskset -c "$cpus" cmake --build "$work/$clone/build/release" -j "$jobs" >"$work/$clone.build.log"
done
cat "$work/times"
ccache -s
echo "kept in $work"

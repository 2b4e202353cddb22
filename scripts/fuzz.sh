#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz", clang) and runs them.
#   bash scripts/fuzz.sh all|TARGET [SECONDS] [PARALLEL]
# SECONDS per target (default 60); PARALLEL targets at a time (default 4), each under nice.
# Seeds come from fuzz/corpus/<target>/ (left unchanged); what a run learns goes to
# build/fuzz/corpus/<target>/, and a crash, leak or sanitizer report to
# build/fuzz/artifacts/<target>/ and ends the script with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
seconds=${2:-60}
parallel=${3:-4}
bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

bin=build/fuzz/fuzz
# The targets' scratch files (settings, cache journal) go to memory where it can:
# a disk's fsync would cost more than the parsing.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
targets=()
if [ "$what" = all ]; then
  for d in fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
else
  [ -x "$bin/$what" ] || { echo "fuzz: no target \"$what\" (see fuzz/CMakeLists.txt)" >&2; exit 2; }
  targets=("$what")
fi

run_one() {
  local t=$1 work=build/fuzz/corpus/$1 art=build/fuzz/artifacts/$1
  mkdir -p "$work" "$art"
  # A scratch folder of the run, removed after it (the targets cannot clean up when
  # the fuzzer ends them).
  local scratch
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/qel-fuzz-run-XXXXXX")
  # -timeout: one input taking longer is a find too (a hang on bad input).
  if TMPDIR=$scratch nice -n 19 "$bin/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$art/" "$work" "fuzz/corpus/$t" >"build/fuzz/$t.log" 2>&1; then
    rm -rf "$scratch"
    echo "fuzz: $t ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build/fuzz/$t.log" | grep -o '[0-9]*$') runs in ${seconds} s)"
  else
    rm -rf "$scratch"
    echo "fuzz: $t FAILED, see build/fuzz/$t.log and $art/" >&2
    grep -m3 -E 'ERROR: |runtime error|SUMMARY' "build/fuzz/$t.log" >&2 || true
    return 1
  fi
}

failed=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" & pids+=($!)
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit $failed

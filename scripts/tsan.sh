#!/usr/bin/env bash
# Builds the jobs and fog tests with the thread sanitizer (preset "tsan") and runs them.
# Death tests are left out: they fork, which the sanitizer does not follow. A job made to
# race must be reported: that shows the suppressions (scripts/tsan.supp) hide no job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset tsan >/dev/null
cmake --build --preset tsan
export TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
jobs=build/tsan/tests/platform/jobs/jobs_tests
fog=build/tsan/tests/fog/fog_tests
"$jobs" --gtest_filter='-*DeathTest*' --gtest_brief=1
"$fog" --gtest_brief=1
log=$(mktemp)
if build/tsan/tests/platform/jobs/jobs_tsan_selfcheck >"$log" 2>&1; then
  echo "tsan: a racing job was not reported" >&2
  exit 1
fi
grep -q "ThreadSanitizer: data race" "$log" && grep -q "TsanSelfCheck.cpp" "$log" || {
  cat "$log" >&2
  echo "tsan: the racing job failed without a race report" >&2
  exit 1
}
rm -f "$log"
echo "tsan: jobs and fog tests passed; a racing job is reported"

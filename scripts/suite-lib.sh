# Helpers for the suites: record a suite's counts for the closing line.
# quarvine_record NAME PASSED FAILED SKIPPED
quarvine_record() { echo "$1 $2 $3 ${4:-0}" >> "$QUARVINE_SUMMARY"; }

# Parallel build and test jobs: QUARVINE_JOBS, else one per core.
quarvine_jobs() { echo "${QUARVINE_JOBS:-$(nproc)}"; }

# Runs ctest in a build folder and records its counts under a name; a test
# that skipped itself (GTEST_SKIP) counts as skipped, not passed.
quarvine_ctest() {
  local name="$1" dir="$2"; shift 2
  local log="$dir/ctest.log" rc=0
  (cd "$dir" && ctest --output-on-failure -j"$(quarvine_jobs)" "$@") 2>&1 | tee "$log" || rc=1
  local line total failed skipped
  line="$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)"
  if [ -z "$line" ]; then
    quarvine_record "$name" 0 1 0
    return 1
  fi
  failed="$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')"
  total="$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/')"
  skipped="$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)"
  quarvine_record "$name" $((total - failed - skipped)) "$failed" "$skipped"
  [ "$rc" -eq 0 ] && [ "$failed" -eq 0 ]
}

# Helpers for the suites: record a suite's counts and times for the closing lines.
# quarvine_record NAME PASSED FAILED SKIPPED
quarvine_record() { echo "$1 $2 $3 ${4:-0}" >> "$QUARVINE_SUMMARY"; }

# Parallel build and test jobs: QUARVINE_JOBS, else one per core.
quarvine_jobs() { echo "${QUARVINE_JOBS:-$(nproc)}"; }

# quarvine_phase LABEL COMMAND...: runs the command and notes how long it took under the label
# (e.g. "build", "tests") for the closing lines; returns the command's status.
quarvine_phase() {
  local label="$1" start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  [ -z "${QUARVINE_TIMES:-}" ] || echo "$label $((SECONDS - start))" >> "$QUARVINE_TIMES"
  return "$rc"
}

# Both builds carry line tables only (file and line in every backtrace and sanitizer report): full
# debug info took a third of the compile time and most of the link time. lld links.
quarvine_build_flags=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)

# The native build the tests, the benchmarks and both forms of the application (the shipped one
# and the end-to-end tests' quarvine-e2e) come from: one compile of the native side serves the
# native suite and the end-to-end suite.
quarvine_native_dir() { echo "$QUARVINE_ROOT/build/native"; }
quarvine_configure_native() {
  local b flags="-O2 -g1 -DNDEBUG"
  b="$(quarvine_native_dir)"
  cmake -S "$QUARVINE_ROOT" -B "$b" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${quarvine_build_flags[@]}" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
    > "$b.cmake.log" 2>&1 || { cat "$b.cmake.log"; return 1; }
}

# The sanitizer build (clang, AddressSanitizer and UBSan, assertions on): the native tests and the
# libFuzzer targets come from one compile of the native side. Every object carries the fuzzers'
# coverage instrumentation, which the tests, linked without libFuzzer, leave unused.
quarvine_sanitizer_dir() { echo "$QUARVINE_ROOT/build/asan"; }
quarvine_configure_sanitizers() {
  local b flags="-O1 -gline-tables-only"
  b="$(quarvine_sanitizer_dir)"
  # A folder configured with another compiler (g++, before this build took the fuzz targets in) keeps it
  # whatever CC and CXX say: start it afresh.
  if [ -f "$b/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:FILEPATH=.*clang++$' "$b/CMakeCache.txt"; then
    rm -rf "$b"
  fi
  CC=clang CXX=clang++ cmake -S "$QUARVINE_ROOT" -B "$b" -DCMAKE_BUILD_TYPE=Debug "${quarvine_build_flags[@]}" \
    -DCMAKE_C_FLAGS_DEBUG="$flags" -DCMAKE_CXX_FLAGS_DEBUG="$flags" \
    -DQUARVINE_SANITIZE=ON -DQUARVINE_FUZZ=ON -DQUARVINE_BENCH=OFF -DQUARVINE_APP=OFF \
    > "$b.cmake.log" 2>&1 || { cat "$b.cmake.log"; return 1; }
}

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

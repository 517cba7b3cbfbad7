# Every libFuzzer target, each for a bounded time, without a crash or leak.
set -euo pipefail
source "$(dirname "$0")/../suite-lib.sh"
shopt -s nullglob
targets=("$QUARVINE_ROOT"/native/fuzz/fuzz_*.cpp)
[ ${#targets[@]} -gt 0 ] || exit 0
B="$QUARVINE_ROOT/build/fuzz"
CC=clang CXX=clang++ cmake -S "$QUARVINE_ROOT" -B "$B" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARVINE_FUZZ=ON \
  -DQUARVINE_TESTS=OFF -DQUARVINE_BENCH=OFF -DQUARVINE_APP=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined \
  > "$B.cmake.log" 2>&1 || { cat "$B.cmake.log"; exit 1; }
cmake --build "$B" -j"$(quarvine_jobs)" || { quarvine_record fuzz 0 1 0; exit 1; }
seconds="${QUARVINE_FUZZ_SECONDS:-60}"
# The targets run side by side (as many as there are parallel jobs): each runs for its time whatever the
# others do, so one after the other would only add up their minutes.
run_target() {
  local name="$1" corpus="$B/corpus/$1" seeds="$QUARVINE_ROOT/native/fuzz/seeds/$1" rc=0
  mkdir -p "$corpus"
  local args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  "$B/native/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 "${args[@]}" > "$B/$name.log" 2>&1 || rc=$?
  echo "$rc" > "$B/$name.rc"
}
names=()
for src in "${targets[@]}"; do
  name="$(basename "$src" .cpp)"
  names+=("$name")
  rm -f "$B/$name.rc"
  while [ "$(jobs -rp | wc -l)" -ge "$(quarvine_jobs)" ]; do wait -n || true; done
  run_target "$name" &
done
wait || true
passed=0 failed=0
for name in "${names[@]}"; do
  if [ "$(cat "$B/$name.rc" 2>/dev/null || echo 1)" = 0 ]; then
    # libFuzzer's own count, from its closing "Done N runs in S second(s)".
    runs="$(grep -Eo '^Done [0-9]+ runs' "$B/$name.log" | tail -1 | awk '{print $2}')"
    echo "fuzz $name: ok (${runs:-an unknown number of} runs)"
    passed=$((passed + 1))
  else
    echo "fuzz $name: FAILED"; tail -40 "$B/$name.log"
    failed=$((failed + 1))
  fi
done
quarvine_record fuzz "$passed" "$failed" 0
[ "$failed" -eq 0 ]

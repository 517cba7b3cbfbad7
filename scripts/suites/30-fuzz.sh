# Every libFuzzer target, each for a bounded time, without a crash or leak.
set -euo pipefail
source "$(dirname "$0")/../suite-lib.sh"
shopt -s nullglob
targets=("$QUARVINE_ROOT"/native/fuzz/fuzz_*.cpp)
[ ${#targets[@]} -gt 0 ] || exit 0
names=()
for src in "${targets[@]}"; do names+=("$(basename "$src" .cpp)"); done
# The targets come from the sanitizer build: the sanitizer suite has built them, or, when this suite
# runs alone, they are built here.
B="$(quarvine_sanitizer_dir)"
quarvine_configure_sanitizers
quarvine_phase build cmake --build "$B" -j"$(quarvine_jobs)" --target "${names[@]}" || { quarvine_record fuzz 0 1 0; exit 1; }
seconds="${QUARVINE_FUZZ_SECONDS:-60}"
logs="$B/fuzz-logs"
mkdir -p "$logs"
# The targets run side by side (as many as there are parallel jobs): each runs for its time whatever the
# others do, so one after the other would only add up their minutes.
run_target() {
  local name="$1" corpus="$B/fuzz-corpus/$1" seeds="$QUARVINE_ROOT/native/fuzz/seeds/$1" rc=0
  mkdir -p "$corpus"
  local args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  "$B/native/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$logs/$name-" \
    "${args[@]}" > "$logs/$name.log" 2>&1 || rc=$?
  echo "$rc" > "$logs/$name.rc"
}
run_all() {
  for name in "${names[@]}"; do
    rm -f "$logs/$name.rc"
    while [ "$(jobs -rp | wc -l)" -ge "$(quarvine_jobs)" ]; do wait -n || true; done
    run_target "$name" &
  done
  wait || true
}
quarvine_phase runs run_all
passed=0 failed=0
for name in "${names[@]}"; do
  if [ "$(cat "$logs/$name.rc" 2>/dev/null || echo 1)" = 0 ]; then
    # libFuzzer's own count, from its closing "Done N runs in S second(s)".
    runs="$(grep -Eo '^Done [0-9]+ runs' "$logs/$name.log" | tail -1 | awk '{print $2}')"
    echo "fuzz $name: ok (${runs:-an unknown number of} runs)"
    passed=$((passed + 1))
  else
    echo "fuzz $name: FAILED"; tail -40 "$logs/$name.log"
    failed=$((failed + 1))
  fi
done
quarvine_record fuzz "$passed" "$failed" 0
[ "$failed" -eq 0 ]

# End-to-end tests of the real executable under Xvfb, driven through
# WebKitWebDriver (web/e2e/*.test.mjs). Builds the application in its test
# form (quarvine-e2e: with the e2e commands and test pages) in the native
# tests' build, from the objects that build has already compiled; the build
# embeds the web UI, building it first when it is missing or older than its
# sources. Test files run side by side, each under its own X server
# (QUARVINE_E2E_JOBS at a time; by default half the parallel jobs, at least
# one and at most four).
set -euo pipefail
source "$(dirname "$0")/../suite-lib.sh"
B="$(quarvine_native_dir)"
W="$QUARVINE_ROOT/web"
shopt -s nullglob
tests=("$W"/e2e/*.test.mjs)
[ ${#tests[@]} -gt 0 ] || exit 0
source "$QUARVINE_ROOT/scripts/deps.sh"
quarvine_install_npm "$QUARVINE_ROOT"

quarvine_configure_native
quarvine_phase build cmake --build "$B" -j"$(quarvine_jobs)" --target quarvine-e2e

export QUARVINE_APP_BINARY="$B/quarvine-e2e"
logs="$B/e2e-logs"
rm -rf "$logs"
mkdir -p "$logs"
jobs="${QUARVINE_E2E_JOBS:-$(($(quarvine_jobs) / 2))}"
[ "$jobs" -ge 1 ] || jobs=1
[ -n "${QUARVINE_E2E_JOBS:-}" ] || [ "$jobs" -le 4 ] || jobs=4

# One test file under its own X server; its TAP log and "exit-code seconds" land in $logs.
run_file() {
  local file="$1" display="$2" name start rc=0
  name="$(basename "$file" .test.mjs)"
  start=$SECONDS
  timeout 1500 xvfb-run -a -n "$display" -s "-screen 0 1920x1080x24" \
    node --test --test-concurrency=1 --test-reporter=tap "$file" > "$logs/$name.tap" 2>&1 || rc=$?
  echo "$rc $((SECONDS - start))" > "$logs/$name.rc"
}

# Longest files first, so that the last one to start is a short one.
mapfile -t ordered < <(for f in "${tests[@]}"; do echo "$(stat -c %s "$f") $f"; done | sort -rn | cut -d' ' -f2-)
run_all() {
  local index=0
  for file in "${ordered[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    # Each file looks for a free display from its own number up, so that two servers starting at once
    # do not take the same one.
    run_file "$file" $((140 + 10 * index)) &
    index=$((index + 1))
  done
  wait || true
}
quarvine_phase tests run_all

passed=0
failed=0
skipped=0
for file in "${ordered[@]}"; do
  name="$(basename "$file" .test.mjs)"
  cat "$logs/$name.tap"
  read -r rc took < "$logs/$name.rc"
  # The TAP reporter's summary: "# pass N", "# fail N", "# skipped N", "# todo N".
  count() { grep -E "^# $1 [0-9]+" "$logs/$name.tap" | tail -1 | awk '{print $3}' || true; }
  p="$(count pass)"
  f="$(count fail)"
  s="$(count skipped)"
  t="$(count todo)"
  # A skipped suite (a describe with its reason) is not in the reporter's skip count: its top-level
  # "ok N - … # SKIP" line is followed by "type: 'suite'".
  k="$(awk '/^(not )?ok [0-9]+ /{ pending = ($0 ~ /# SKIP/); next } pending && /type: .suite./ { n++; pending = 0 } END { print n + 0 }' "$logs/$name.tap")"
  s=$((${s:-0} + ${t:-0} + k))
  if [ -z "$p" ] || [ -z "$f" ]; then
    echo "e2e file $name ended without a summary (exit code $rc)"
    f=1
    p=0
  elif [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then
    echo "e2e file $name exited with $rc"
    f=1
  fi
  echo "e2e file $name: $p passed, $f failed, $s skipped in ${took} s"
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + s))
done
quarvine_record e2e "$passed" "$failed" "$skipped"
[ "$failed" -eq 0 ]

# End-to-end tests of the real executable under Xvfb, driven through
# WebKitWebDriver (web/e2e/*.test.mjs). Builds the application in its test
# form (with the e2e commands); the build embeds the web UI, building it
# first when it is missing or older than its sources.
set -euo pipefail
source "$(dirname "$0")/../suite-lib.sh"
B="$QUARVINE_ROOT/build/e2e"
W="$QUARVINE_ROOT/web"
shopt -s nullglob
tests=("$W"/e2e/*.test.mjs)
[ ${#tests[@]} -gt 0 ] || exit 0
source "$QUARVINE_ROOT/scripts/deps.sh"
quarvine_install_npm "$QUARVINE_ROOT"

cmake -S "$QUARVINE_ROOT" -B "$B" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARVINE_APP=ON -DQUARVINE_E2E_COMMANDS=ON \
  -DQUARVINE_TESTS=OFF -DQUARVINE_BENCH=OFF > "$B.cmake.log" 2>&1 || { cat "$B.cmake.log"; exit 1; }
cmake --build "$B" -j"$(quarvine_jobs)" --target quarvine

export QUARVINE_APP_BINARY="$B/quarvine"
log="$B/e2e.tap"
rc=0
timeout 1200 xvfb-run -a -s "-screen 0 1920x1080x24" \
  node --test --test-concurrency=1 --test-reporter=tap "${tests[@]}" > "$log" 2>&1 || rc=$?
cat "$log"
# The TAP reporter's summary: "# pass N", "# fail N", "# skipped N", "# todo N".
count() { grep -E "^# $1 [0-9]+" "$log" | tail -1 | awk '{print $3}' || true; }
passed="$(count pass)"
failed="$(count fail)"
skipped="$(count skipped)"
todo="$(count todo)"
skipped=$((${skipped:-0} + ${todo:-0}))
if [ -z "$passed" ] || [ -z "$failed" ]; then
  quarvine_record e2e 0 1 0
  exit 1
fi
[ "$rc" -eq 0 ] || [ "$failed" -gt 0 ] || failed=1
quarvine_record e2e "$passed" "$failed" "$skipped"
[ "$failed" -eq 0 ]

# The web UI's type and Svelte checks (svelte-check), its lint (ESLint) and its Vitest suites.
set -euo pipefail
source "$(dirname "$0")/../suite-lib.sh"
W="$QUARVINE_ROOT/web"
[ -f "$W/package.json" ] || exit 0
[ -d "$W/node_modules" ] || (cd "$W" && npm ci --no-audit --no-fund)
status=0

svelte_check() { (cd "$W" && npm run --silent check); }
if quarvine_phase check svelte_check; then
  quarvine_record web-check 1 0 0
else
  quarvine_record web-check 0 1 0
  status=1
fi

if (cd "$W" && npm run --silent lint); then
  quarvine_record web-lint 1 0 0
else
  quarvine_record web-lint 0 1 0
  status=1
fi

report="$QUARVINE_ROOT/build/web-vitest.json"
mkdir -p "$(dirname "$report")"
rm -f "$report"
vitest() { (cd "$W" && npx vitest run --reporter=default --reporter=json --outputFile.json="$report"); }
quarvine_phase vitest vitest || status=1
if [ -f "$report" ]; then
  read -r passed failed skipped < <(node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const failed = r.numFailedTests + (r.numRuntimeErrorTestSuites || 0) + (r.numFailedTestSuites && !r.numFailedTests ? 1 : 0);
    // Skipped and to-do tests are "pending" in the JSON report.
    console.log(r.numPassedTests, failed, (r.numPendingTests || 0) + (r.numTodoTests || 0));' "$report")
  quarvine_record web-unit "$passed" "$failed" "$skipped"
  [ "$failed" -eq 0 ] || status=1
else
  quarvine_record web-unit 0 1 0
  status=1
fi
exit "$status"

#!/bin/sh
# Started by WebKitWebDriver in place of a browser: runs the application with
# the session's environment and records its process id and exit code for the
# end-to-end harness (the driver itself reports neither).
exec 2>>"${QUARVINE_E2E_STDERR:-/dev/null}"
"$QUARVINE_E2E_APP" &
child=$!
echo "$child" > "$QUARVINE_E2E_EXIT_FILE.pid"
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
while :; do
  wait "$child"
  code=$?
  kill -0 "$child" 2>/dev/null || break
done
echo "$code" > "$QUARVINE_E2E_EXIT_FILE"
exit "$code"

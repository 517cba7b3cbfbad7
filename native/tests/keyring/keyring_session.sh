#!/bin/sh
# Run inside dbus-run-session with HOME pointing at a scratch folder: starts an
# unlocked keyring daemon on that session bus, prints the bus address once the
# Secret Service answers on it, and keeps the bus until standard input closes
# (the daemon then loses its bus and ends with it).
printf '%s' "${QUARVINE_KEYRING_UNLOCK:-quarvine-test}" |
  gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
# Asking for the name without activating it: a call to the service before the
# daemon owns it would start a second, locked daemon.
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  tries=$((tries + 1))
  [ "$tries" -gt 400 ] && exit 1
  sleep 0.05
done
echo "$DBUS_SESSION_BUS_ADDRESS"
cat >/dev/null

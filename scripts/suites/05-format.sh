# Formatting: clang-format (.clang-format) on the native sources and
# Prettier (web/.prettierrc.json, with its Svelte plugin) on the web tree.
# Each tool is one check; every file out of shape is named.
set -euo pipefail
source "$(dirname "$0")/../suite-lib.sh"
cd "$QUARVINE_ROOT"

status=0
# One clang-format run for the whole tree; it names each file out of shape.
mapfile -t bad_files < <(git ls-files -z -- 'native/*.cpp' 'native/*.hpp' 'native/*.h' |
  xargs -0 clang-format --dry-run --Werror 2>&1 | grep -oE '^[^:]+:[0-9]+:[0-9]+: error' | cut -d: -f1 | sort -u)
bad=${#bad_files[@]}
for f in "${bad_files[@]}"; do echo "not formatted (clang-format -i $f)"; done
if [ "$bad" -eq 0 ]; then
  quarvine_record format-native 1 0 0
else
  quarvine_record format-native 0 1 0
  status=1
fi

W="$QUARVINE_ROOT/web"
if [ -f "$W/package.json" ]; then
  source "$QUARVINE_ROOT/scripts/deps.sh"
  quarvine_install_npm "$QUARVINE_ROOT"
  checked="$(cd "$W" && npx prettier --list-different --log-level warn . 2>&1)" && rc=0 || rc=$?
  if [ "$rc" -eq 0 ]; then
    quarvine_record format-web 1 0 0
  else
    echo "$checked" | sed 's/^/not formatted (npx prettier --write): /'
    quarvine_record format-web 0 1 0
    status=1
  fi
fi
exit "$status"

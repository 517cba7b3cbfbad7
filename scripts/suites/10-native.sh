# Native tests (GoogleTest through CTest), with the application and benchmarks built too.
set -euo pipefail
source "$(dirname "$0")/../suite-lib.sh"
B="$QUARVINE_ROOT/build/native"
cmake -S "$QUARVINE_ROOT" -B "$B" -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$B.cmake.log" 2>&1 || { cat "$B.cmake.log"; exit 1; }
cmake --build "$B" -j"$(quarvine_jobs)"
quarvine_ctest native "$B"

# The same native tests under AddressSanitizer and UBSan.
set -euo pipefail
source "$(dirname "$0")/../suite-lib.sh"
B="$QUARVINE_ROOT/build/asan"
cmake -S "$QUARVINE_ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Debug -DQUARVINE_SANITIZE=ON -DQUARVINE_BENCH=OFF -DQUARVINE_APP=OFF \
  > "$B.cmake.log" 2>&1 || { cat "$B.cmake.log"; exit 1; }
cmake --build "$B" -j"$(quarvine_jobs)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
quarvine_ctest sanitizers "$B" -LE no-sanitizer

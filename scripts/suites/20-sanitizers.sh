# The same native tests under AddressSanitizer and UBSan. The build makes the fuzz targets too
# (the next suite runs them): they share its objects.
set -euo pipefail
source "$(dirname "$0")/../suite-lib.sh"
B="$(quarvine_sanitizer_dir)"
quarvine_configure_sanitizers
quarvine_phase build cmake --build "$B" -j"$(quarvine_jobs)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
quarvine_phase tests quarvine_ctest sanitizers "$B" -LE no-sanitizer

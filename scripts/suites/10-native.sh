# Native tests (GoogleTest through CTest), with the application and benchmarks built too.
set -euo pipefail
source "$(dirname "$0")/../suite-lib.sh"
B="$(quarvine_native_dir)"
quarvine_configure_native
quarvine_phase build cmake --build "$B" -j"$(quarvine_jobs)"
quarvine_phase tests quarvine_ctest native "$B"

#!/usr/bin/env bash
# The exchange figures in one run: GDTF parse and scene reading against the
# libxml2 DOM, import against unzip -o with and without other programs'
# unwritten data, and the peak of ten imports in one process.
#   native/bench/exchange.sh [build folder]   (default: build/native)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
B="${1:-$ROOT/build/native}/native/bench"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$B/bench_parse_gdtf"
echo
"$B/bench_import_mvr"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

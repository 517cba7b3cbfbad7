#!/usr/bin/env bash
# The exchange figures in one run: GDTF parse and scene reading against the
# libxml2 DOM, import against unzip -o with and without other programs'
# unwritten data, the peak of ten imports in one process, and the export of
# 5,000 and 20,000 fixtures against reading and writing its files once.
#   native/bench/exchange.sh [build folder]   (default: build/native)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
B="${1:-$ROOT/build/native}/native/bench"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$B/bench_parse_gdtf"
echo
"$B/bench_import_mvr"
echo
"$B/bench_export_mvr"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/bin/sh
# Runs the KPX fuzzer for a number of seconds (default 1800), seeded from examples/.
# Usage: run_fuzz.sh BUILD_DIR [SECONDS]. Findings land in BUILD_DIR/findings/.
set -e
build=$(cd "$1" && pwd)
seconds=${2:-1800}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
mkdir -p "$build/corpus" "$build/findings"
cp "$root"/examples/*.S "$build/corpus/"
cd "$build/findings"
exec "$build/fuzz_kpx" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len=4096 \
  -dict="$here/kpx.dict" -print_final_stats=1 -artifact_prefix="$build/findings/" "$build/corpus"

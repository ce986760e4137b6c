#!/bin/sh
# Runs a fuzzer for a number of seconds (default 1800): kpx (default, seeded from examples/)
# or khex (seeded from the golden hex files).
# Usage: run_fuzz.sh BUILD_DIR [SECONDS] [kpx|khex]. Findings land in BUILD_DIR/findings[-khex]/.
set -e
build=$(cd "$1" && pwd)
seconds=${2:-1800}
target=${3:-kpx}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
if [ "$target" = khex ]; then
  mkdir -p "$build/corpus-khex" "$build/findings-khex"
  cp "$root"/tests/compiler/golden/*.H "$build/corpus-khex/"
  cd "$build/findings-khex"
  exec "$build/fuzz_khex" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len=8192 \
    -dict="$here/khex.dict" -print_final_stats=1 -artifact_prefix="$build/findings-khex/" "$build/corpus-khex"
fi
mkdir -p "$build/corpus" "$build/findings"
cp "$root"/examples/*.S "$build/corpus/"
cd "$build/findings"
exec "$build/fuzz_kpx" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len=4096 \
  -dict="$here/kpx.dict" -print_final_stats=1 -artifact_prefix="$build/findings/" "$build/corpus"

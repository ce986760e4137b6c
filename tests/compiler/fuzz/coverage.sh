#!/bin/sh
# Line and region coverage of the compiler's sources reached by a fuzz corpus.
# Usage: coverage.sh COVERAGE_BUILD_DIR CORPUS_DIR
set -e
build=$(cd "$1" && pwd)
corpus=$(cd "$2" && pwd)
root=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d)
cd "$work"
LLVM_PROFILE_FILE="$work/kpx.profraw" "$build/fuzz_kpx" -runs=0 "$corpus" > /dev/null 2>&1
llvm-profdata merge -sparse kpx.profraw -o kpx.profdata
llvm-cov report "$build/fuzz_kpx" -instr-profile=kpx.profdata "$root"/compiler/*.cpp
rm -rf "$work"

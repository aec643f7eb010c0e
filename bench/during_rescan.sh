#!/usr/bin/env bash
# A snapshot and a font request while a rescan of a font corpus (made by
# ../shared/bench/make-corpus) reads its fonts, against the same requests with nothing else
# running, in one process (bench/during_rescan.cc), with a warm page cache.
# Usage: bench/during_rescan.sh CORPUS_DIR [ROUNDS]   (BUILD selects the build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:?usage: bench/during_rescan.sh CORPUS_DIR [ROUNDS]}
rounds=${2:-5}
build=${BUILD:-build}
cmake -DKW_BENCH=ON "$build" >/dev/null  # the benchmarks are built only when asked
cmake --build "$build" --target kw_bench_during_rescan >/dev/null
find "$corpus" -type f -print0 | xargs -0 cat >/dev/null  # warm the page cache
"$build/kw_bench_during_rescan" --rounds "$rounds" "$corpus"

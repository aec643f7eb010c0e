#!/usr/bin/env bash
# The first matches_for over a font corpus (made by ../shared/bench/make-corpus), which measures
# every face, against the scan of the same corpus, and a second call on the same library: all
# timed in one process, round by round (bench/matches.cc), with a warm page cache.
# Usage: bench/matches.sh CORPUS_DIR [ROUNDS]   (BUILD selects the build folder, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:?usage: bench/matches.sh CORPUS_DIR [ROUNDS]}
rounds=${2:-7}
build=${BUILD:-build}
cmake -DKW_BENCH=ON "$build" >/dev/null  # the benchmarks are built only when asked
cmake --build "$build" --target kw_bench_matches >/dev/null
find "$corpus" -type f -print0 | xargs -0 cat >/dev/null  # warm the page cache
"$build/kw_bench_matches" --rounds "$rounds" "$corpus"

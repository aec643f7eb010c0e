#!/usr/bin/env bash
# Two builds of Kernwell side by side, for a change meant to keep every figure: the scan of a
# corpus, `call snapshot` on a 20,000-face library and the matches benchmark, each run by both
# builds alternately in one hyperfine run (or round by round), with the same peers as the
# single-build scripts (fc-scan, the Python json round trip). On a shared machine the CPU time
# (user + system, the mean of the runs) says more than the wall time.
# Usage: bench/compare.sh BEFORE_BUILD AFTER_BUILD CORPUS_DIR [RUNS]
# Each build folder needs `kernwell` and `kw_bench_matches` built.
set -euo pipefail
cd "$(dirname "$0")/.."
before=$(cd "${1:?usage: bench/compare.sh BEFORE_BUILD AFTER_BUILD CORPUS_DIR [RUNS]}" && pwd)
after=$(cd "${2:?missing AFTER_BUILD}" && pwd)
corpus=$(cd "${3:?missing CORPUS_DIR}" && pwd)
runs=${4:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/.local/share/kernwell"
export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME

report() {
  /usr/bin/python3 - "$1" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
cpu = lambda x: x["user"] + x["system"]
for name, x in r.items():
    print(f"  {name:16s} median {x['median'] * 1000:9.1f} ms  (min {x['min'] * 1000:.1f}, max {x['max'] * 1000:.1f})"
          f"  CPU {cpu(x) * 1000:9.1f} ms")
b, a = r["before"], r["after"]
print(f"  after / before: {a['median'] / b['median']:.3f} of the time, {cpu(a) / cpu(b):.3f} of the CPU time")
PY
}

echo "== scan of $corpus ($(find "$corpus" -type f ! -name '.*' | wc -l) files)"
find "$corpus" -type f -print0 | xargs -0 cat >/dev/null  # warm the page cache
hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/scan.json" \
  -n before "$before/kernwell scan $corpus" \
  -n after "$after/kernwell scan $corpus" \
  -n fc-scan "fc-scan --format %{file}\\n $corpus" >/dev/null
report "$work/scan.json"

library="$HOME/.local/share/kernwell/library.json"
/usr/bin/python3 bench/make_library.py "$library" 20000 >/dev/null
echo "== call snapshot, 20,000 faces ($(du -h "$library" | cut -f1))"
hyperfine -N --warmup 3 --runs $((runs * 2)) --export-json "$work/snapshot.json" \
  -n before "$before/kernwell call snapshot" \
  -n after "$after/kernwell call snapshot" \
  -n python-roundtrip "/usr/bin/python3 -c 'import json,sys; json.dumps(json.load(open(sys.argv[1])), separators=(\",\",\":\"))' $library" >/dev/null
report "$work/snapshot.json"

echo "== matches (first call measures every face), round by round"
for round in 1 2 3; do
  for build in before after; do
    dir=$before
    [ "$build" = after ] && dir=$after
    echo "-- $build, round $round"
    "$dir/kw_bench_matches" --rounds 3 "$corpus" | sed 's/^/  /'
  done
done

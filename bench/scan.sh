#!/usr/bin/env bash
# The scan against fontconfig: `kernwell scan` over a font corpus (made by
# ../shared/bench/make-corpus) against `fc-scan` over the same folder, side by side in one
# hyperfine run with a warm page cache; then each one's peak memory.
# Usage: bench/scan.sh CORPUS_DIR [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:?usage: bench/scan.sh CORPUS_DIR [RUNS]}
runs=${2:-20}
kernwell=${KERNWELL:-build/kernwell}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_DATA_HOME XDG_CONFIG_HOME

find "$corpus" -type f -print0 | xargs -0 cat >/dev/null  # warm the page cache
hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/times.json" \
  -n kernwell-scan "$kernwell scan $corpus" \
  -n fc-scan "fc-scan --format %{file}\\n $corpus" >/dev/null
faces=$("$kernwell" scan "$corpus" | /usr/bin/python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
/usr/bin/python3 - "$work/times.json" "$faces" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
k, f = r["kernwell-scan"], r["fc-scan"]
print(f"faces: {sys.argv[2]}")
for name, x in r.items():
    print(f"{name:14s} min {x['min']:.3f} s  median {x['median']:.3f} s  max {x['max']:.3f} s")
print(f"kernwell scan / fc-scan (median): {k['median'] / f['median']:.2f} (goal <= 0.25)")
PY
for command in "$kernwell scan $corpus" "fc-scan --format %{file}\\n $corpus"; do
  # shellcheck disable=SC2086 # the command is split into its words on purpose
  peak=$( { /usr/bin/time -f '%M' $command >/dev/null; } 2>&1 | tail -n 1)
  echo "peak memory of ${command%% *}: $((peak / 1024)) MiB"
done

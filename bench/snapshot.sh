#!/usr/bin/env bash
# Start-up cost of a big library: `kernwell call snapshot` on a library.json of 20,000 faces,
# against a Python json.load + json.dumps round trip of the same file and against `cat`.
set -euo pipefail
cd "$(dirname "$0")/.."
kernwell=${KERNWELL:-build/kernwell}
faces=${1:-20000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/.local/share/kernwell"
library="$work/home/.local/share/kernwell/library.json"
/usr/bin/python3 bench/make_library.py "$library" "$faces"
echo "library.json: $faces faces, $(du -h "$library" | cut -f1)"
export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME
hyperfine -N --warmup 3 --runs 20 --export-json "$work/times.json" \
  -n kernwell "$kernwell call snapshot" \
  -n python-roundtrip "/usr/bin/python3 -c 'import json,sys; json.dumps(json.load(open(sys.argv[1])), separators=(\",\",\":\"))' $library" \
  -n cat "cat $library" >/dev/null
/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
k = r["kernwell"]["median"]
for name, x in r.items():
    print(f"{name:18s} median {x['median']*1000:8.1f} ms  (kernwell / this = {k / x['median']:.2f})")
print(f"python round trip / kernwell = {r['python-roundtrip']['median'] / k:.2f}x (goal >= 8)")
PY

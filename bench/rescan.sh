#!/usr/bin/env bash
# A rescan of an unchanged corpus against a full scan of it, side by side in one hyperfine
# run: `kernwell call rescan` with the file stamps of the last scan in library.json (nothing
# read again) and with them taken out (every file read, as before stamps existed). Floor in the
# same run: `kernwell call snapshot` on the same library, which starts the process, loads
# library.json and writes the same answer as a rescan, without scanning.
# Usage: bench/rescan.sh CORPUS_DIR [RUNS]   (the corpus from ../shared/bench/make-corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=$(realpath "${1:?usage: bench/rescan.sh CORPUS_DIR [RUNS]}")
runs=${2:-10}
kernwell=$(realpath "${KERNWELL:-build/kernwell}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME" "$XDG_DATA_HOME/kernwell"
unset XDG_RUNTIME_DIR
library="$XDG_DATA_HOME/kernwell/library.json"
printf '{"watchedFolders":["%s"]}' "$corpus" >"$library"
"$kernwell" call rescan >/dev/null  # the first scan stores the stamps
cp "$library" "$work/with-stamps.json"
/usr/bin/python3 - "$library" "$work/without-stamps.json" <<'PY'
import json, sys
library = json.load(open(sys.argv[1]))
print(f"faces: {len(library['faces'])}, stamped files: {len(library['fileStamps']['files'])}")
del library["fileStamps"]
json.dump(library, open(sys.argv[2], "w"))
PY
find "$corpus" -type f -print0 | xargs -0 cat >/dev/null  # warm the page cache
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  --prepare "cp $work/with-stamps.json $library" -n rescan "$kernwell call rescan" \
  --prepare "cp $work/without-stamps.json $library" -n full-scan "$kernwell call rescan" \
  --prepare "cp $work/with-stamps.json $library" -n floor "$kernwell call snapshot" \
  >/dev/null
/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
for name, x in r.items():
    print(f"{name:10s} min {x['min']:.3f} s  median {x['median']:.3f} s  max {x['max']:.3f} s")
rescan, full, floor = (r[n]["median"] for n in ("rescan", "full-scan", "floor"))
print(f"rescan / full scan (median): {rescan / full:.3f} (goal <= 0.1)")
print(f"floor / full scan: {floor / full:.3f}; above the floor, rescan / full scan: "
      f"{(rescan - floor) / (full - floor):.3f}")
PY

#!/usr/bin/env bash
# bench_session on a real X display, with the accessibility bridge off and
# on (a listener for the terminal's events attached), runs interleaved.
#   bench/session_access.sh BUILD_DIR [RUNS]
# Prints each run, then the medians of ours_MBps and ratio for each kind
# of flood and each way.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
exec xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- bash -c '
  build=$1 runs=$2 here=$3
  export QT_QPA_PLATFORM=xcb
  /usr/bin/python3 "$here/access_listener.py" &
  listener=$!
  sleep 2
  results=$(mktemp)
  for i in $(seq "$runs"); do
    env -u QT_LINUX_ACCESSIBILITY_ALWAYS_ON "$build/bench_session" 2>/dev/null | sed "s/^/off /" | tee -a "$results"
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$build/bench_session" 2>/dev/null | sed "s/^/on /" | tee -a "$results"
  done
  /usr/bin/python3 - "$results" <<"SUMMARY"
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    way, kind, *fields = line.split()
    values = dict(f.split("=") for f in fields)
    for field in ("ours_MBps", "ratio"):
        runs.setdefault((kind, way, field), []).append(float(values[field]))
for (kind, way, field), values in sorted(runs.items()):
    print(f"{kind} {way} median {field}={statistics.median(values):.2f} ({len(values)} runs)")
SUMMARY
  rm -f "$results"
  kill -TERM $listener
  wait $listener || true
' _ "$build" "$runs" "$here"

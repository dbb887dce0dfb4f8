#!/usr/bin/env bash
# bench_session on a real X display, with the accessibility bridge off and
# on (a listener for the terminal's events attached), runs interleaved.
#   bench/session_access.sh BUILD_DIR [RUNS]
# Prints each run, then the medians of ours_MBps and ratio for each way.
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
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$build/bench_session" 2>/dev/null | sed "s/^/on  /" | tee -a "$results"
  done
  for way in off on; do
    for field in ours_MBps ratio; do
      grep "^$way session " "$results" | sed "s/.* $field=\([0-9.]*\).*/\1/" | sort -n |
        awk -v way=$way -v field=$field "{ v[NR] = \$1 } END { print way, \"median\", field \"=\" v[int((NR + 1) / 2)] }"
    done
  done
  rm -f "$results"
  kill -TERM $listener
  wait $listener || true
' _ "$build" "$runs" "$here"

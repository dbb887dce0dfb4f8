#!/usr/bin/env bash
# The font dialog on a real window under xvfb, against busybox telnetd:
# OK without a change leaves the window's size and its text as they were;
# a new size alone is drawn after a restart exactly as the dialog left it;
# Help > Using and About stand in the middle of the terminal.
#   tests/program/font_dialog_window.sh BUILD_DIR [SHOT_FOLDER]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
shots=${2:-$build/font_dialog_window}
mkdir -p "$shots"
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

printf '#!/bin/sh\nprintf "The quick brown fox jumps over the lazy dog 0123456789\\r\\n\\033[4munderlined\\033[0m and plain\\r\\n"\nexec sleep 600\n' \
  >"$work/login.sh"
chmod +x "$work/login.sh"
: >"$work/varn.ini"
# A port nothing else holds: busybox telnetd ends at once when its bind fails.
listening() { grep -qE ":$(printf '%04X' "$1") [0-9A-F]+:0000 0A" /proc/net/tcp /proc/net/tcp6; }
# It is taken from below the range outgoing connects use, where a connect
# cannot take it first.
low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
for _ in $(seq 20); do
  port=$((10000 + RANDOM % (low - 10000)))
  listening "$port" && continue
  busybox telnetd -F -p "$port" -l "$work/login.sh" &
  server=$!
  for _ in $(seq 50); do
    listening "$port" || ! kill -0 "$server" 2>/dev/null && break
    sleep 0.1
  done
  kill -0 "$server" 2>/dev/null && listening "$port" && break
  kill "$server" 2>/dev/null || true
  server=
done
[ -n "$server" ] || { echo "FAIL: busybox telnetd did not start"; exit 1; }

export VARN_INI=$work/varn.ini XDG_STATE_HOME=$work/state VARN=$build/varn PORT=$port SHOTS=$shots
xvfb-run -a -s "-screen 0 1024x768x24" bash -euo pipefail -c '
  fail() { echo "FAIL: $*" >&2; exit 1; }
  start() {
    "$VARN" 127.0.0.1 "$PORT" & varn=$!
    win=$(timeout 30 xdotool search --sync --onlyvisible --name "127.0.0.1" | head -1)
    [ -n "$win" ] || fail "no terminal window"
  }
  size() { xdotool getwindowgeometry --shell "$win" | grep -E "^(WIDTH|HEIGHT)=" | tr "\n" " "; }
  # A picture of the window once two in a row are alike.
  shot() {
    local previous=""
    for _ in $(seq 40); do
      sleep 0.25
      import -window "$win" "$SHOTS/$1.png"
      local now; now=$(md5sum <"$SHOTS/$1.png")
      [ "$now" = "$previous" ] && return 0
      previous=$now
    done
    fail "the window did not settle for $1"
  }
  same() {
    local diff; diff=$(compare -metric AE "$SHOTS/$1.png" "$SHOTS/$2.png" null: 2>&1 || true)
    [ "$diff" = "0" ] || fail "$1 and $2 differ ($diff pixels)"
  }
  menu() {
    xdotool windowfocus --sync "$win"
    sleep 0.3
    xdotool key --delay 150 "$1" "$2"
  }
  dialog() {
    local found; found=$(timeout 30 xdotool search --sync --onlyvisible --name "$1" | head -1)
    [ -n "$found" ] || fail "no window named $1"
    echo "$found"
  }
  centred() {
    local box; box=$(dialog "$1")
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$win" | sed "s/^/T/")"
    eval "$(xdotool getwindowgeometry --shell "$box" | sed "s/^/B/")"
    local dx=$(( (BX + BWIDTH / 2) - (TX + TWIDTH / 2) )) dy=$(( (BY + BHEIGHT / 2) - (TY + THEIGHT / 2) ))
    import -window root "$SHOTS/$2.png"
    # The program counts a sizing frame and a caption around the terminal,
    # which no window manager draws here.
    [ "${dx#-}" -le 10 ] && [ "${dy#-}" -le 20 ] || fail "$1 stands off the terminal centre by $dx,$dy"
    xdotool windowfocus --sync "$box"
    sleep 0.3
    xdotool key Return
  }

  start
  xdotool windowmove --sync "$win" 120 80
  shot before
  before=$(size)

  menu alt+c f
  font=$(dialog "Select Font")
  import -window root "$SHOTS/dialog.png"
  xdotool windowfocus --sync "$font"
  sleep 0.3
  xdotool key Return
  shot ok_untouched
  [ "$(size)" = "$before" ] || fail "OK untouched resized the window: $before -> $(size)"
  same before ok_untouched

  menu alt+c f
  font=$(dialog "Select Font")
  xdotool windowfocus --sync "$font"
  sleep 0.3
  xdotool key alt+s ctrl+a
  xdotool type 12
  xdotool key Return
  shot new_size
  resized=$(size)
  [ "$resized" != "$before" ] || fail "a new size left the window as it was"
  grep -q "^Italic=0" "$VARN_INI" || fail "italic is not saved: $(cat "$VARN_INI")"

  menu alt+h u
  centred HELP help_using
  menu alt+h a
  centred "About VARN" about
  kill "$varn"; wait "$varn" 2>/dev/null || true

  start
  xdotool windowmove --sync "$win" 120 80
  shot restarted
  [ "$(size)" = "$resized" ] || fail "after a restart the window is $(size), not $resized"
  same new_size restarted
  kill "$varn"; wait "$varn" 2>/dev/null || true
  echo "font dialog window: OK untouched and a new size hold; pictures in $SHOTS"
'

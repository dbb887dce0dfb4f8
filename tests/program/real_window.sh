#!/usr/bin/env bash
# The real window on a virtual display: varn against in.telnetd with TLS
# inside telnet, a typed shell command, and a screenshot to look at.
#   tests/program/real_window.sh BUILD_DIR [SHOT.png]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
shot=${2:-$build/real_window.png}
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

# in.telnetd takes RSA keys only.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
printf '#!/bin/sh\necho "login program ready"\nPS1="$ " exec /bin/sh -i\n' >"$work/login.sh"
chmod +x "$work/login.sh"
printf '[varn]\nssl_ca_file=%s\n' "$work/cert.pem" >"$work/varn.ini"

port=$((20000 + RANDOM % 20000))
/usr/sbin/in.telnetd -debug "$port" -L "$work/login.sh" -z "cert=$work/cert.pem" -z "key=$work/key.pem" &
server=$!
for _ in $(seq 50); do
  grep -q ":$(printf '%04X' "$port") 00000000:0000 0A" /proc/net/tcp && break
  sleep 0.1
done

export VARN_INI=$work/varn.ini XDG_STATE_HOME=$work/state
xvfb-run -a -s "-screen 0 1024x768x24" bash -c "
  '$build/varn' localhost $port &
  varn=\$!
  win=\$(xdotool search --sync --name 'localhost - ' | head -1)
  # in.telnetd waits about four seconds for a terminal type we refuse.
  sleep 6
  xdotool windowfocus --sync \"\$win\"
  xdotool type --delay 50 'expr 6 + 36'
  xdotool key Return
  sleep 2
  import -window root '$shot'
  xdotool key --window \"\$win\" alt+F4 || true
  kill \$varn 2>/dev/null || true
"
echo "screenshot: $shot"

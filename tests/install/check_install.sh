#!/usr/bin/env bash
# The desktop install and the Debian package as a user gets them: the tree
# that cmake --install makes, then the package that cpack makes, unpacked
# and checked the same way, with its dependencies.
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/varn-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Every settings key the program reads, as its sources name them.
keys_read() {
  grep -rhoE 'GetPrivateProfile(String|Int)\([A-Za-z_"]+, "[A-Za-z_]+"' "$src/src" | sed -E 's/.*, "([A-Za-z_]+)"$/\1/'
  grep -rhoE 'GETENVFLAG\("[a-z_]+"\)' "$src/src" | sed -E 's/.*\("([a-z_]+)"\)/\1/'
  grep -rhoE '\{"wdebug_[a-z_]+"' "$src/src" | sed -E 's/\{"([a-z_]+)"/\1/'
  echo host0
}

check_tree() {
  local usr=$1
  [ -x "$usr/bin/varn" ] || fail "$usr/bin/varn missing"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/varn" 2>&1) && fail "varn ran without a display"
  [[ $out == "varn: no display: "* ]] || fail "installed varn says: $out"

  local entry=$usr/share/applications/varn.desktop
  [ -f "$entry" ] || fail "$entry missing"
  report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
  [ -z "$report" ] || fail "desktop-file-validate: $report"
  for line in 'Exec=varn %u' 'Terminal=false' 'Categories=Network;RemoteAccess;' 'MimeType=x-scheme-handler/telnet;'; do
    grep -qxF "$line" "$entry" || fail "$entry lacks $line"
  done
  grep -qE '^Name=.+' "$entry" || fail "$entry has no Name"
  grep -qE '^Comment=.+' "$entry" || fail "$entry has no Comment"

  local icons=$usr/share/icons/hicolor
  for size in 16 32 48 64; do
    png=$icons/${size}x${size}/apps/varn.png
    [ -f "$png" ] || fail "$png missing"
    got=$(identify -format '%m %w %h %A' "$png")
    [ "$got" = "PNG $size $size Blend" ] || [ "$got" = "PNG $size $size True" ] || fail "$png is $got"
  done
  # One picture at every size: 64 is 32 doubled, 16 and 48 are 32 resampled.
  convert "$icons/32x32/apps/varn.png" -scale 200% "$work/doubled.png"
  diff=$(compare -metric AE "$work/doubled.png" "$icons/64x64/apps/varn.png" null: 2>&1) || true
  [ "$diff" = "0" ] || fail "the 64 pixel icon is not the 32 pixel one doubled: $diff"
  for size in 16 48; do
    convert "$icons/32x32/apps/varn.png" -resize ${size}x${size} "$work/resized.png"
    rmse=$(compare -metric RMSE "$work/resized.png" "$icons/${size}x${size}/apps/varn.png" null: 2>&1) || true
    awk -v r="${rmse#*(}" 'BEGIN { exit !(r + 0 < 0.08) }' ||
      fail "the $size pixel icon is not the 32 pixel one resampled: $rmse"
  done

  local page=$usr/share/man/man1/varn.1
  [ -f "$page" ] || fail "$page missing"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page warnings: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
  for section in SYNOPSIS SETTINGS FILES 'EXIT STATUS'; do
    grep -q "^$section" <<<"$text" || fail "man page has no $section"
  done
  for key in $(keys_read | sort -u); do
    grep -qw -- "$key" <<<"$text" || fail "man page does not name the key $key"
  done
}

DESTDIR=$work/root cmake --install "$build" --prefix /usr >/dev/null
check_tree "$work/root/usr"

(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log" >&2
  fail "cpack failed"
}
deb=$(ls "$work"/pkg/*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = varn ] || fail "package name $(dpkg-deb -f "$deb" Package)"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libssl3; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "package does not depend on $lib: $depends"
done
dpkg-deb -x "$deb" "$work/unpacked"
check_tree "$work/unpacked/usr"
echo "install tree and package $(basename "$deb") checked; Depends: $depends"

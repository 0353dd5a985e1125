#!/usr/bin/env bash
# package_test.sh DIST: the Debian packages in DIST (scripts/package) as a
# user gets them. Runs lintian (no error allowed), installs the packages on
# this machine with apt, smoke-tests the installed programs, then purges them
# and checks that none of their files is left. Needs root (or sudo).
#   - the tools are on PATH and answer --help and --version; the manual pages
#     open; the how-to is in /usr/share/doc/brackwell/README.Debian(.gz); the
#     launcher template is where Brackwell(1) says, at most 700 kB;
#   - each file-manager module (Nautilus, Nemo, Caja) lies in the folder its
#     file manager reads and belongs to its package;
#   - a client made from the packaged samples, its executables links to the
#     installed launcher and Fernwatch, restarts through the installed opener;
#     without a display the sample runtime prints its lines and ends by itself
#     (the restarted instance, and each opened through its scheme), so
#     nothing the test starts outlives it;
#   - that client, registered with bundle-register, opens by its URL scheme
#     through `gio open`, and its Finder extension's open succeeds (status 0);
#   - bundle-register --update leaves its links, and finds a copy up to date.
set -euo pipefail
dist=$(realpath "${1:-dist}")
sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
fail() { echo "package_test: FAIL: $*"; status=1; }
status=0
work=$(mktemp -d /tmp/brackwell-package-XXXXXX)
packages=()
cleanup() {
  if ((${#packages[@]})); then
    "${sudo_cmd[@]}" apt-get purge -y -qq "${packages[@]}" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

debs=()  # the packages a user installs: the debug symbols are left out
for deb in "$dist"/*.deb; do
  case $deb in *-dbgsym_*) ;; *) debs+=("$deb") ;; esac
done
((${#debs[@]})) || { echo "package_test: no .deb in $dist"; exit 1; }

echo "-- lintian"
lintian --fail-on error --tag-display-limit 0 "$dist"/*.changes

# Every file the packages bring, to check after the purge.
for deb in "${debs[@]}"; do
  packages+=("$(dpkg-deb -f "$deb" Package)")
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' >>"$work/files"
done

echo "-- apt install ${debs[*]##*/}"
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${debs[@]}" >/dev/null

launcher=/usr/lib/brackwell/Brackwell
examples=/usr/lib/brackwell/examples
for tool in Fernwatch bundle-register bundle-open; do
  command -v "$tool" >/dev/null || fail "$tool is not on PATH"
  "$tool" --help >/dev/null || fail "$tool --help"
  "$tool" --version | grep -q "^$tool (Brackwell) " || fail "$tool --version"
done
for page in Brackwell Fernwatch bundle-register bundle-open; do
  man -w "$page" >/dev/null 2>&1 || fail "no manual page $page(1)"
done
# Debian compresses a README.Debian above 4 kB (README.Debian.gz).
howTo=$(zcat -f /usr/share/doc/brackwell/README.Debian* 2>/dev/null || true)
grep -qF "bundle-register ~/Applications/Sample.app" <<<"$howTo" ||
  fail "no recipe in /usr/share/doc/brackwell/README.Debian"
[ -x "$launcher" ] || fail "no launcher at $launcher"
size=$(stat -c %s "$launcher")
((size <= 700 * 1024)) || fail "the launcher is $size bytes, above 700 kB"
# Each file-manager module lies where its file manager reads, owned by its package.
for package in "${packages[@]}"; do
  case $package in
    brackwell-nautilus) library=libnautilus-extension-4 ;;
    brackwell-nemo) library=libnemo-extension ;;
    brackwell-caja) library=libcaja-extension ;;
    *) continue ;;
  esac
  name=${package#brackwell-}
  module=$(pkg-config --variable=extensiondir "$library")/lib$name-fernwatch.so
  [ "$(dpkg -S "$module" 2>/dev/null | cut -d: -f1)" = "$package" ] ||
    fail "$module does not belong to $package"
done

echo "-- a client made from the installed launcher restarts through the installed opener"
home=$work/home
mkdir -p "$home/Applications"
cp -r "$examples/Zephrane.app" "$home/Applications/"
[ -x "$home/Applications/Zephrane.app/Contents/Resources/Varnhold" ] ||
  fail "the sample runtime is not executable as copied"
client=$work/Sample.app
cp -r "$examples/Sample.app" "$client"
# As the recipe makes it: both executables links to the installed programs.
mkdir -p "$client/Contents/MacOS" "$client/Contents/PlugIns/FinderSync.appex/Contents/MacOS"
ln -s "$launcher" "$client/Contents/MacOS/Sample"
ln -s "$(command -v Fernwatch)" "$client/Contents/PlugIns/FinderSync.appex/Contents/MacOS/Fernwatch"
# The runtime asks for the restart on its first run, and leaves its marks in
# its runtime folder (named after the client's identity), not in the home.
mkdir -m 700 "$work/run"
done_mark=$work/run/com.example.sample/restarted-instance-done
env -i HOME="$home" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$work/run" SAMPLECLIENT_ASK_RESTART=1 \
  "$client/Contents/MacOS/Sample" >"$work/client.log" 2>&1 || fail "the client ended with status $?"
for _ in $(seq 100); do [ -e "$done_mark" ] && break; sleep 0.1; done
[ -e "$done_mark" ] || fail "no restarted instance: $(cat "$work/client.log")"

echo "-- the registered client opens by its scheme through gio open"
xdg=(XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_DATA_DIRS="$work/system")
mkdir -p "$work/data" "$work/config" "$work/system"
env "${xdg[@]}" bundle-register "$client" >/dev/null || fail "bundle-register $client"
folder=$work/R\&D
mkdir -p "$folder"
run() { env -i HOME="$home" PATH=/usr/bin:/bin "${xdg[@]}" SAMPLECLIENT_LOG="$work/handler.log" \
  dbus-run-session -- "$@" 2>>"$work/open.log"; }
run gio open "sampleclient://open?arg=$(python3 -c 'import sys,urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$folder")" ||
  fail "gio open: $(cat "$work/open.log")"
for _ in $(seq 100); do grep -q "(exists)" "$work/handler.log" 2>/dev/null && break; sleep 0.1; done
grep -qF "the folder to open: $folder (exists)" "$work/handler.log" 2>/dev/null ||
  fail "the client did not get the folder through gio open: $(cat "$work/handler.log" "$work/open.log" 2>&1)"
: >"$work/handler.log"
run "$client/Contents/PlugIns/FinderSync.appex/Contents/MacOS/Fernwatch" open --target "$folder" ||
  fail "Fernwatch open: status $?: $(cat "$work/open.log")"
for _ in $(seq 100); do grep -q "(exists)" "$work/handler.log" 2>/dev/null && break; sleep 0.1; done
grep -qF "the folder to open: $folder (exists)" "$work/handler.log" ||
  fail "the client did not get the folder through Fernwatch"
env "${xdg[@]}" bundle-register -u "$client" >/dev/null || fail "bundle-register -u $client"

echo "-- bundle-register --update leaves the links, and finds a copy up to date"
[ "$(bundle-register --update "$client" | grep -c ': left as it is: a symbolic link to ')" = 2 ] ||
  fail "bundle-register --update $client: $(bundle-register --update "$client" 2>&1)"
copy=$work/Copy.app
cp -r "$examples/Sample.app" "$copy"
install -D -m 755 "$launcher" "$copy/Contents/MacOS/Sample"
# grep reads everything (no -q): bundle-register must not meet a closed pipe.
bundle-register --update "$copy" | grep -F "$copy/Contents/MacOS/Sample: up to date (Brackwell " >/dev/null ||
  fail "bundle-register --update $copy: $(bundle-register --update "$copy" 2>&1)"

echo "-- apt purge ${packages[*]}"
"${sudo_cmd[@]}" apt-get purge -y -qq "${packages[@]}" >/dev/null
packages=()
while read -r file; do
  if [ -e "$file" ] || [ -L "$file" ]; then fail "$file is left after the purge"; fi
done <"$work/files"

if ((status == 0)); then echo "package_test: the packages install, work and purge cleanly"; fi
exit $status

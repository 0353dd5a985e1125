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
#   - bundle-register --update leaves its links, and finds a copy up to date;
#   - the example package of a client for every user
#     (debian/examples/sample-client) builds against the installed brackwell,
#     passes lintian, installs, opens by its scheme for a user who registered
#     nothing (xdg-mime names its entry, from the MIME cache alone), and
#     purges leaving none of its files.
# First, on a machine with only what the package declares: brackwell is
# installed with apt's defaults (Recommends included) into a minimal Debian
# root (debootstrap --variant=minbase, from the mirror of this machine's
# sources; MINBASE_SUITE, default bookworm), and README.Debian's how-to runs
# there word for word as a user of that root, in a chroot; so do its removal
# steps, after which the home holds only what they say is left. The test
# mounts /proc in the root and unmounts it, and ends what runs there, whatever
# happens.
set -euo pipefail
dist=$(realpath "${1:-dist}")
sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
fail() { echo "package_test: FAIL: $*"; status=1; }
status=0
work=$(mktemp -d /tmp/brackwell-package-XXXXXX)
packages=()
minbase=$work/minbase
mounted=()
# Ends what still runs in the minimal root and unmounts what the test mounted
# there; the root is removed only on its own file system, never across a
# mount left in place.
leaveMinbase() {
  local proc
  for proc in /proc/[0-9]*; do
    if [ "$("${sudo_cmd[@]}" readlink "$proc/root" 2>/dev/null)" = "$minbase" ]; then
      "${sudo_cmd[@]}" kill -KILL "${proc#/proc/}" 2>/dev/null || true
    fi
  done
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    "${sudo_cmd[@]}" umount "${mounted[i]}" 2>/dev/null || "${sudo_cmd[@]}" umount -l "${mounted[i]}" || true
  done
  mounted=()
}
cleanup() {
  leaveMinbase
  if ((${#packages[@]})); then
    "${sudo_cmd[@]}" apt-get purge -y -qq "${packages[@]}" >/dev/null 2>&1 || true
  fi
  if ! grep -qF " $work/" /proc/mounts; then "${sudo_cmd[@]}" rm -rf --one-file-system "$work"; fi
}
trap cleanup EXIT
trap "exit 130" INT
trap "exit 143" TERM

debs=()  # the packages a user installs: the debug symbols are left out
for deb in "$dist"/*.deb; do
  case $deb in *-dbgsym_*) ;; *) debs+=("$deb") ;; esac
done
((${#debs[@]})) || { echo "package_test: no .deb in $dist"; exit 1; }

echo "-- lintian"
lintian --fail-on error --tag-display-limit 0 "$dist"/*.changes

echo "-- README.Debian's how-to in a minimal Debian root with only what brackwell declares"
started=$SECONDS
main_deb=$(printf '%s\n' "${debs[@]}" | grep '/brackwell_[^/]*\.deb$')
mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
"${sudo_cmd[@]}" debootstrap --variant=minbase "${MINBASE_SUITE:-bookworm}" "$minbase" \
  "${mirror:-http://deb.debian.org/debian}" >"$work/debootstrap.log" 2>&1 ||
  { echo "package_test: debootstrap failed:"; tail -20 "$work/debootstrap.log"; exit 1; }
# The root's package sources are this machine's (the suite's updates and
# security fixes the build was made against).
if [ -e /etc/apt/sources.list.d/debian.sources ]; then
  "${sudo_cmd[@]}" cp /etc/apt/sources.list.d/debian.sources "$minbase/etc/apt/sources.list.d/"
  "${sudo_cmd[@]}" rm -f "$minbase/etc/apt/sources.list"
fi
"${sudo_cmd[@]}" mount -t proc proc "$minbase/proc"
mounted+=("$minbase/proc")
inRoot() { "${sudo_cmd[@]}" chroot "$minbase" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
"${sudo_cmd[@]}" cp "$main_deb" "$minbase/tmp/"
inRoot sh -c "apt-get update -qq && apt-get install -y -qq /tmp/${main_deb##*/}" >"$work/minbase-apt.log" 2>&1 ||
  { echo "package_test: apt-get install in the minimal root failed:"; tail -20 "$work/minbase-apt.log"; exit 1; }
# The samples need no python3, nor anything else the root lacks.
if inRoot sh -c 'command -v python3' >/dev/null; then fail "the minimal root has python3"; fi
inRoot useradd --create-home --shell /bin/sh sample
# The how-to's commands and its removal steps, as README.Debian gives them: the
# indented lines after the line that introduces each.
block() { zcat -f "$minbase"/usr/share/doc/brackwell/README.Debian* | awk -v start="$1" '
  index($0, start) { on = 1; next }
  on && /^    / { sub(/^    /, ""); print; seen = 1; next }
  on && seen && !/^    / { exit }'; }
howToLines=$(block "run the client:")
removalLines=$(block "To take the sample away again:")
[ -n "$howToLines" ] && [ -n "$removalLines" ] || fail "no how-to or removal steps in README.Debian"
asUser() { "${sudo_cmd[@]}" chroot --userspec=sample:sample "$minbase" /usr/bin/env -i HOME=/home/sample \
  PATH=/usr/bin:/bin LANG=C.UTF-8 /bin/sh -ec "cd; $1"; }
asUser "$howToLines" >"$work/how-to.log" 2>&1 || fail "README.Debian's how-to ended with status $?: $(cat "$work/how-to.log")"
# The client goes on after gio open: its runtime, without a display, prints
# its lines and ends.
for _ in $(seq 100); do grep -q "(exists)" "$work/how-to.log" && break; sleep 0.1; done
grep -qF "the folder to open: /home/sample (exists)" "$work/how-to.log" ||
  fail "the how-to's client did not open the home folder: $(cat "$work/how-to.log")"
for _ in $(seq 100); do
  leftover=$(for proc in /proc/[0-9]*; do
    [ "$("${sudo_cmd[@]}" readlink "$proc/root" 2>/dev/null)" != "$minbase" ] || echo "${proc#/proc/}"
  done)
  [ -n "$leftover" ] || break
  sleep 0.1
done
[ -z "$leftover" ] || fail "still running after the how-to: $(ps -o pid=,args= -p "${leftover//$'\n'/,}")"
asUser "$removalLines" >"$work/removal.log" 2>&1 || fail "README.Debian's removal steps: $(cat "$work/removal.log")"
inRoot apt-get purge -y -qq brackwell >/dev/null 2>&1 || fail "apt purge brackwell in the minimal root"
# What README.Debian says is left: empty folders (beside the shell's files
# that useradd put there).
left=$("${sudo_cmd[@]}" find "$minbase/home/sample" -mindepth 1 ! -name ".bash*" ! -name .profile \
  -printf '%y %P\n' | sort | tr '\n' ' ')
[ "$left" = "d .cache d .config d .local d .local/share d Applications " ] ||
  fail "left in the home after the removal steps: $left"
leaveMinbase
"${sudo_cmd[@]}" rm -rf --one-file-system "$minbase"
echo "   (the minimal root, its packages and the how-to took $((SECONDS - started)) s)"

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

echo "-- the example package of a client for every user"
source_tree=$(cd "$(dirname "$0")/.." && pwd)
cp -r "$source_tree/debian/examples/sample-client" "$work/"
(cd "$work/sample-client" && dpkg-buildpackage -b -us -uc >"$work/sample-build.log" 2>&1) ||
  fail "the example package does not build: $(tail -20 "$work/sample-build.log")"
sample_deb=$work/sample-client_1.0_all.deb
if [ -e "$sample_deb" ]; then
  lintian --fail-on error --tag-display-limit 0 "$work"/sample-client_*.changes ||
    fail "lintian: the example package"
  dpkg-deb -c "$sample_deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' >"$work/sample-files"
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$sample_deb" >/dev/null ||
    fail "apt install the example package"
  packages+=(sample-client)
  user_home=$work/every-user
  mkdir -p "$user_home/Applications"
  cp -r "$examples/Zephrane.app" "$user_home/Applications/"
  as_user() { env -i HOME="$user_home" PATH=/usr/bin:/bin SAMPLECLIENT_LOG="$work/sample.log" \
    dbus-run-session -- "$@" 2>>"$work/sample-open.log"; }
  [ "$(as_user xdg-mime query default x-scheme-handler/sampleclient)" = com.example.sample.desktop ] ||
    fail "xdg-mime does not name the packaged client's entry"
  as_user gio open "sampleclient://open?arg=%2Ftmp" || fail "gio open: $(cat "$work/sample-open.log")"
  for _ in $(seq 100); do grep -q "(exists)" "$work/sample.log" 2>/dev/null && break; sleep 0.1; done
  grep -qF "the folder to open: /tmp (exists)" "$work/sample.log" 2>/dev/null ||
    fail "the packaged client did not get the folder: $(cat "$work/sample.log" "$work/sample-open.log" 2>&1)"
  "${sudo_cmd[@]}" apt-get purge -y -qq sample-client >/dev/null || fail "apt purge sample-client"
  unset 'packages[-1]'
  while read -r file; do
    if [ -e "$file" ] || [ -L "$file" ]; then fail "$file is left after the purge"; fi
  done <"$work/sample-files"
fi

echo "-- apt purge ${packages[*]}"
"${sudo_cmd[@]}" apt-get purge -y -qq "${packages[@]}" >/dev/null
packages=()
while read -r file; do
  if [ -e "$file" ] || [ -L "$file" ]; then fail "$file is left after the purge"; fi
done <"$work/files"

if ((status == 0)); then echo "package_test: the packages install, work and purge cleanly"; fi
exit $status

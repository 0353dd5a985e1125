#!/usr/bin/env bash
# install_test.sh BUILD_DIR CONFIGURED_PREFIX: the install of a configured build.
#   - `cmake --install --prefix P` with P other than the configured prefix is
#     refused before anything is written, and names the option to use;
#   - a staged install (DESTDIR) at the configured prefix lays out the
#     programs, the launcher template outside PATH running the opener at the
#     configured path, the manual pages and the sample bundles.
set -euo pipefail
build=$1 prefix=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

if cmake --install "$build" --prefix "$work/other" >"$work/out" 2>&1; then
  fail "an install under another prefix went ahead"
fi
grep -q -- "-DCMAKE_INSTALL_PREFIX=$work/other" "$work/out" || fail "no option named: $(cat "$work/out")"
[ -z "$(ls -A "$work")" ] || [ "$(ls -A "$work")" = out ] || fail "files written: $(ls -A "$work")"
[ ! -e "$work/other" ] || fail "the other prefix was created"

DESTDIR=$work/stage cmake --install "$build" --prefix "$prefix/" >"$work/out" 2>&1 ||
  fail "the staged install failed: $(cat "$work/out")"
root=$work/stage$prefix
for program in bin/Fernwatch bin/bundle-open bin/bundle-register lib/brackwell/Brackwell; do
  [ -x "$root/$program" ] || fail "$program missing"
done
[ ! -e "$root/bin/Brackwell" ] || fail "the launcher template is on PATH"
grep -qaF "$prefix/bin/bundle-open" "$root/lib/brackwell/Brackwell" ||
  fail "the launcher does not name the installed opener"
for page in Brackwell Fernwatch bundle-open bundle-register; do
  grep -q '^\.TH' "$root/share/man/man1/$page.1" || fail "manual page $page(1) missing"
done
grep -qi "all of its arguments go to the child" "$root/share/man/man1/Brackwell.1" ||
  fail "Brackwell(1) does not say where its arguments go"
[ -f "$root/lib/brackwell/examples/Sample.app/Contents/Info.plist" ] ||
  fail "the sample client is missing"
[ -x "$root/lib/brackwell/examples/Zephrane.app/Contents/Resources/Varnhold" ] ||
  fail "the sample runtime is missing"
echo "install: refused elsewhere, laid out at $prefix"

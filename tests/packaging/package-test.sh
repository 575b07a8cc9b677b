#!/usr/bin/env bash
# The Debian package as a line PC gets it: built with cpack in the build folder, its file list,
# lintian (errors fail, warnings are listed), and the programs run from a throw-away root the
# package is extracted into: --version, doctor --help, and a short simulated run in a copy of
# the packaged sample station folder.
# Usage: package-test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: package-test.sh BUILD_DIR}" && pwd)

if ! command -v dpkg-deb >/dev/null || ! command -v cpack >/dev/null; then
    echo "skipped: dpkg-deb or cpack is missing (not a Debian system)"
    exit 0
fi

work="$build/package-test"
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# A folder of its own, so that a 'package' target run by hand is not disturbed.
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/nalor_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "cpack made no nalor_*.deb (see $work/cpack.log)"
echo "package: $(basename "$deb")"

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/files"
expect=(/usr/bin/nalor-cli /usr/bin/nalor-handler-sim /usr/bin/nalor-codegen
    /usr/lib/udev/rules.d/70-nalor-bridges.rules /etc/modprobe.d/nalor-uas-quirks.conf
    /usr/share/man/man1/nalor-cli.1.gz /usr/share/doc/nalor/copyright
    /usr/share/nalor/examples/AP_Setting.ini /usr/share/nalor/examples/ConfigFile/QZ7150_Normal.cfg
    /usr/share/nalor/examples/LLF/QZ7150_LLF_A.bin /usr/share/nalor/examples/Param/Flash_SIM.ini)
# The window comes with its desktop entry, icon and manual page.
if [ -x "$build/nalor" ]; then
    expect+=(/usr/bin/nalor /usr/share/applications/nalor.desktop
        /usr/share/icons/hicolor/scalable/apps/nalor.svg /usr/share/man/man1/nalor.1.gz)
fi
for f in "${expect[@]}"; do
    grep -qxF "$f" "$work/files" || fail "the package lacks $f"
done
echo "file list: ${#expect[@]} expected files present"

control=$(dpkg-deb -f "$deb")
grep -q '^Maintainer: Nalor station team <station@nalor.invalid>$' <<<"$control" || fail "maintainer"
grep -q '^Section: misc$' <<<"$control" || fail "section"
grep -q '^Depends: .*libc6' <<<"$control" || fail "no dependencies from dpkg-shlibdeps: $(grep '^Depends' <<<"$control")"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qx './postinst' || fail "no postinst"

if ! command -v lintian >/dev/null && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "installing lintian"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lintian >"$work/apt.log" 2>&1 ||
        { apt-get update -qq >>"$work/apt.log" 2>&1 &&
          DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lintian >>"$work/apt.log" 2>&1; } ||
        echo "lintian could not be installed (see $work/apt.log)"
fi
if command -v lintian >/dev/null; then
    lintian "$deb" >"$work/lintian.log" 2>&1 || true
    sed 's/^/lintian: /' "$work/lintian.log" | grep -v 'running with root privileges' || true
    if grep -q '^E: ' "$work/lintian.log"; then fail "lintian reports errors"; fi
else
    echo "lintian: not available, not run"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
cli="$root/usr/bin/nalor-cli"
"$cli" --version | grep -q '^nalor-cli ' || fail "nalor-cli --version"
"$cli" doctor --help | grep -q 'nalor-cli doctor' || fail "nalor-cli doctor --help"
station="$work/line1"
cp -r "$root/usr/share/nalor/examples" "$station"
if ! (cd "$work" && timeout 120 "$cli" run --station "$station" --sim 2 --once >"$work/run.log" 2>&1); then
    cat "$work/run.log"
    fail "the simulated run from the extracted package"
fi
grep -q 'Pass: 2 Fail: 0' "$work/run.log" || { cat "$work/run.log"; fail "the simulated run did not pass both drives"; }
echo "run from the package: $(grep -o 'Pass: 2 Fail: 0[^"]*' "$work/run.log" | head -n1)"
echo "package test passed"

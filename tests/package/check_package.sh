#!/usr/bin/env bash
# Builds the Debian package of a build folder and checks it as a user would meet it:
#   check_package.sh BUILD_FOLDER
# Exit 0 when every check passes, 1 on a failed check, 77 (skipped) without cpack or dpkg-deb.
# lintian, appstreamcli, man and readelf add their checks when they are installed.
set -uo pipefail
build=$1

skip() {
    echo "package: skipped: $*"
    exit 77
}
command -v cpack >/dev/null || skip "cpack is not installed (Debian package cmake)"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed (Debian package dpkg)"
command -v dpkg-shlibdeps >/dev/null || skip "dpkg-shlibdeps is not installed (Debian package dpkg-dev)"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
note() { echo "package: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack could not build the package (is zorvan built in $build?)"
    exit 1
fi
deb=$(ls "$work"/*.deb)
note "built $(basename "$deb")"
field() { dpkg-deb -f "$deb" "$1"; }

# ---- control fields
depends=$(field Depends)
for wanted in "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei" "qt6-translations-l10n" "qt6-qpa-plugins" \
    "libqt6widgets6" "liblcms2-2"; do
    [[ "$depends" == *"$wanted"* ]] || fail "Depends lacks \"$wanted\": $depends"
done
[[ "$(field Recommends)" != *fonts-noto-cjk* ]] || fail "the CJK font is only recommended"
# Qt's Wayland platform: a Wayland client on a Wayland desktop, XWayland without it.
[[ "$(field Recommends)" == *qt6-wayland* ]] || fail "Recommends lacks qt6-wayland: $(field Recommends)"
[[ "$depends" != *qt6-wayland* ]] || fail "qt6-wayland is needed only on Wayland: recommend it"
maintainer=$(field Maintainer)
[[ "$maintainer" =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] || fail "Maintainer is no name and address: $maintainer"
[[ "$maintainer" != *localhost* ]] || fail "Maintainer's address is on localhost: $maintainer"
[ "$(field Description | wc -l)" -gt 2 ] || fail "the Description has no extended description"
[ "$(field Version)" = "1.81" ] || fail "Version is $(field Version), not 1.81"

# ---- files
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/files"
for wanted in /usr/bin/zorvan /usr/share/man/man1/zorvan.1.gz /usr/share/doc/zorvan/copyright \
    /usr/share/doc/zorvan/changelog.gz /usr/share/applications/invalid.zorvan.Zorvan.desktop \
    /usr/share/metainfo/invalid.zorvan.Zorvan.metainfo.xml /usr/share/icons/hicolor/48x48/apps/zorvan.png \
    /usr/share/icons/hicolor/scalable/apps/zorvan.svg; do
    grep -qx "$wanted" "$work/files" || fail "the package lacks $wanted"
done
root="$work/root"
dpkg-deb -x "$deb" "$root"

head -1 "$root/usr/share/doc/zorvan/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    fail "copyright is not in the machine-readable format"
changelog_version=$(gzip -dc "$root/usr/share/doc/zorvan/changelog.gz" | sed -n '1s/^zorvan (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "1.81" ] || fail "the changelog's latest entry is \"$changelog_version\", not 1.81"

# The menu entry and the AppStream metadata claim the same types, and only types zorvan opens:
# image/x-win-bitmap is the Windows cursor (.cur).
desktop_types=$(sed -n 's/^MimeType=//p' "$root/usr/share/applications/invalid.zorvan.Zorvan.desktop" | tr ';' '\n' |
    sed '/^$/d' | sort)
metainfo_types=$(sed -n 's|.*<mediatype>\(.*\)</mediatype>.*|\1|p' \
    "$root/usr/share/metainfo/invalid.zorvan.Zorvan.metainfo.xml" | sort)
[ -n "$desktop_types" ] || fail "the desktop entry claims no types"
[ "$desktop_types" = "$metainfo_types" ] || fail "desktop entry and metainfo claim different types"
grep -qx 'image/x-win-bitmap' <<<"$desktop_types" && fail "the desktop entry claims cursors (image/x-win-bitmap)"
grep -q '<launchable type="desktop-id">invalid.zorvan.Zorvan.desktop</launchable>' \
    "$root/usr/share/metainfo/invalid.zorvan.Zorvan.metainfo.xml" || fail "the metainfo does not launch the desktop entry"

if command -v readelf >/dev/null; then
    readelf -S "$root/usr/bin/zorvan" | grep -qE '\.(symtab|debug_info)' && fail "usr/bin/zorvan is not stripped"
else
    note "readelf missing: the stripping check is skipped (Debian package binutils)"
fi

# ---- outside checkers
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$root/usr/share/metainfo/invalid.zorvan.Zorvan.metainfo.xml" >"$work/appstream" 2>&1 ||
        fail "appstreamcli validate: $(cat "$work/appstream")"
else
    note "appstreamcli missing: the metainfo is not validated (Debian package appstream)"
fi
if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
        "$root/usr/share/man/man1/zorvan.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man page warnings: $warnings"
    LC_ALL=C.UTF-8 man -l "$root/usr/share/man/man1/zorvan.1.gz" 2>/dev/null | grep -q 'KD.CFG' ||
        fail "the man page does not say where KD.CFG lives"
else
    note "man missing: the man page is not rendered (Debian package man-db)"
fi
if command -v lintian >/dev/null; then
    lintian --no-cfg --fail-on none --display-level '>=warning' "$deb" >"$work/lintian" 2>&1
    if grep -qE '^[EW]: ' "$work/lintian"; then
        fail "lintian: $(grep -E '^[EW]: ' "$work/lintian")"
    fi
else
    note "lintian missing: the package is not checked by lintian (Debian package lintian)"
fi

[ "$failures" -eq 0 ] && note "all checks passed"
[ "$failures" -eq 0 ]

#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks it file by file, validates the desktop
# entry and the AppStream metainfo, then builds the Debian package and inspects it.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/usr" >/dev/null

expected=(
    usr/bin/hoister
    usr/bin/hoister-windows
    usr/share/hoister/hoister.html
    usr/share/hoister/demoserver.py
    usr/share/hoister/demo/index.htm
    usr/share/applications/io.github.hoister.Hoister.desktop
    usr/share/metainfo/io.github.hoister.Hoister.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/hoister.svg
    usr/share/man/man1/hoister.1.gz
    usr/share/man/man1/hoister-windows.1.gz
    usr/share/doc/hoister/copyright
    usr/share/doc/hoister/changelog.gz
)
for size in 16 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/hoister.png")
done
for f in "${expected[@]}"; do
    [ -f "$work/$f" ] || fail "missing $f"
done
[ -x "$work/usr/bin/hoister" ] || fail "hoister is not executable"
[ -x "$work/usr/bin/hoister-windows" ] || fail "hoister-windows is not executable"
# The keyring module in the program's private library directory (lib/<multiarch>/hoister on
# Debian).
module=$(cd "$work" && find usr/lib -path '*/hoister/hoister-keyring.so' -type f)
[ -n "$module" ] || fail "missing usr/lib/.../hoister/hoister-keyring.so"
expected+=("$module")

# Compressed as gzip -9n does it: no file name (flag 0x08) and no time stamp in the header.
for f in usr/share/man/man1/hoister.1.gz usr/share/doc/hoister/changelog.gz; do
    gzip -t "$work/$f" || fail "$f is not gzip"
    header=$(od -A n -t u1 -j 3 -N 5 "$work/$f" | tr -s ' ')
    [ "$header" = " 0 0 0 0 0" ] || fail "$f keeps a name or a time stamp:$header"
done
grep -q '^Format: .*copyright-format/1.0/' "$work/usr/share/doc/hoister/copyright" ||
    fail "copyright is not in the machine-readable format"

desktop-file-validate "$work/usr/share/applications/io.github.hoister.Hoister.desktop" ||
    fail "desktop entry"
appstreamcli validate --no-net --pedantic \
    "$work/usr/share/metainfo/io.github.hoister.Hoister.metainfo.xml" >/dev/null ||
    fail "metainfo"

# An installed copy keeps its files in the user's data directory, not beside the executable.
home="$work/home"
mkdir -p "$home"
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    QT_QPA_PLATFORM=offscreen "$work/usr/bin/hoister" --dry-run >/dev/null 2>&1 || true
[ -d "$home/.local/share/hoister" ] || fail "the per-user data directory was not created"
[ ! -e "$work/usr/bin/hoister.dat" ] || fail "hoister.dat was written beside the installed program"
# The installed program finds its keyring module from its own place, whatever the prefix: with no
# session bus the keyring is unreachable, but not for want of the module.
mkdir -p "$home/data"
keyring=$(echo pw | HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus-here" "$work/usr/bin/hoister" \
    --data-dir "$home/data" profile add Site --server 127.0.0.1 --user u --dir www --keyring 2>&1 ||
    true)
grep -q "HOISTER_PASSWORD" <<<"$keyring" || fail "keyring profile: $keyring"
! grep -q "keyring module" <<<"$keyring" || fail "the installed program misses its module: $keyring"

# The package: the same files under /usr and the runtime libraries as dependencies.
(cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null) || fail "cpack"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$(ls "$work"/pkg/hoister_"$version"_*.deb) || fail "no hoister_${version}_*.deb"
contents=$(dpkg-deb --contents "$deb")
for f in "${expected[@]}"; do
    # A symbolic link is listed as "./NAME -> TARGET".
    grep -qE "\./$f( -> [^/]+)?\$" <<<"$contents" || fail "package lacks $f"
done
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libqt6widgets6 libqt6network6 libqt6core6 libcurl4 libssh-4 libsqlite3-0 \
    libqt6keychain1 libsecret-1-0; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
# Debian's own checks of the package: no error and no warning. (None needs an override today;
# one that is justified would go in a lintian overrides file with its reason.)
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 ||
    { cat "$work/lintian.txt" >&2; fail "lintian"; }
echo "install and package: 1 passed, 0 failed"

#!/usr/bin/env bash
# Unpacks Debian's vsftpd, ProFTPD and Pure-FTPd into a folder of their own, for the tests that
# publish to the servers that hosts run. Debian lets only one FTP server be installed at a time and
# installing one starts a service on port 21, so the packages are never installed: each is
# downloaded and unpacked (dpkg -x), and only the shared libraries they need are installed. The
# tests start the binaries themselves, each on a free loopback port. libnss-wrapper (a library
# for tests, installed) gives vsftpd the account of its logins from a passwd file of the test's
# own, so that the system's /etc/passwd stays as it is.
#
# The folder is $HOISTER_FTPSERVERS_DIR, by default ~/.cache/hoister-ftpservers (the tests look
# in the same place); the binaries are below its root/ (root/usr/sbin/vsftpd, ...). Running it
# again when everything is in place only checks, in a moment.
set -euo pipefail

dest=${HOISTER_FTPSERVERS_DIR:-$HOME/.cache/hoister-ftpservers}
# ProFTPD's TLS (mod_tls) comes in a package of its own.
packages=(vsftpd proftpd-core proftpd-mod-crypto pure-ftpd)
binaries=(usr/sbin/vsftpd usr/sbin/proftpd usr/lib/proftpd/mod_tls.so usr/sbin/pure-ftpd
    usr/bin/pure-pw)
helpers=(libnss-wrapper)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# Every binary is there, the dynamic linker finds all its libraries, and the installed helpers are.
complete() {
    local binary package
    for package in "${helpers[@]}"; do
        installed "$package" || return 1
    done
    for binary in "${binaries[@]}"; do
        [ -f "$dest/root/$binary" ] || return 1
        if ldd "$dest/root/$binary" 2>/dev/null | grep -q "not found"; then
            return 1
        fi
    done
}

if complete; then
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt fetches as its own unprivileged user, which must be able to write here.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown _apt "$work"
fi

echo "Unpacking FTP servers for the tests into $dest: ${packages[*]}"
if ! (cd "$work" && apt-get download -qq "${packages[@]}" 2>/dev/null); then
    "${sudo_cmd[@]}" apt-get update -qq
    (cd "$work" && apt-get download -qq "${packages[@]}")
fi

# The shared-library packages among their dependencies (libc6, libssl3, zlib1g, ...): the
# other dependencies serve the packages' services, users and configuration, not the binaries.
libraries=()
for package in "${helpers[@]}"; do
    installed "$package" || libraries+=("$package")
done
for deb in "$work"/*.deb; do
    depends=$(dpkg-deb -f "$deb" Depends)
    IFS=',' read -ra entries <<<"$depends"
    for entry in "${entries[@]}"; do
        name=$(echo "${entry%%|*}" | sed -E 's/\(.*\)//; s/:.*//; s/[[:space:]]//g')
        if [[ $name =~ ^(lib.*[0-9]|zlib1g)$ ]] && ! installed "$name"; then
            libraries+=("$name")
        fi
    done
done
if [ ${#libraries[@]} -gt 0 ]; then
    echo "Installing their libraries: ${libraries[*]}"
    # Waits for the package database while another apt-get holds it.
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        -o DPkg::Lock::Timeout=300 "${libraries[@]}"
fi

# Unpacked beside the old tree and swapped in whole, so that an interrupted run leaves either
# the old tree or none.
mkdir -p "$dest"
rm -rf "$dest/root.new"
for deb in "$work"/*.deb; do
    dpkg -x "$deb" "$dest/root.new"
done
rm -rf "$dest/root"
mv "$dest/root.new" "$dest/root"
for deb in "$work"/*.deb; do
    # shellcheck disable=SC2016 # dpkg's own fields, not the shell's
    dpkg-deb --show --showformat='${Package} ${Version}\n' "$deb"
done >"$dest/versions"

if ! complete; then
    echo "ftpservers.sh: the unpacked servers still miss a file or a library:" >&2
    for binary in "${binaries[@]}"; do
        ldd "$dest/root/$binary" 2>&1 | grep "not found" | sed "s|^|  $binary: |" >&2 || true
    done
    exit 1
fi
cat "$dest/versions"

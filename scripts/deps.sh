#!/usr/bin/env bash
# Installs the Debian packages Hoister needs to build, run and test, when any is missing. Further
# package names given as arguments (the fuzzing toolchain, say) are installed with them.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev libcurl4-openssl-dev      # the toolkit and the FTP client library
    libssh-dev                             # the SFTP client library
    libsqlite3-dev                         # the record of what was published
    libxxhash-dev                          # the content hash of each published file
    googletest libgtest-dev libgmock-dev   # the test framework
    python3-pyftpdlib python3-openssl      # the loopback FTP server of the tests and the demo
    dpkg-dev desktop-file-utils appstream  # building and checking the Debian package
    lintian man-db                         # checking the package and its manual page
    openssh-server                         # the loopback SFTP server of the tests
    qtkeychain-qt6-dev libsecret-1-0       # passwords in the system keyring (Secret Service)
    gnome-keyring dbus-daemon libsecret-tools  # a private keyring and session bus for the tests
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# vsftpd, ProFTPD and Pure-FTPd for the tests, unpacked beside the system, never installed.
bash "$(dirname "$0")/ftpservers.sh"

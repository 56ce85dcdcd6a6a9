#!/usr/bin/env bash
# Hoister against sitecopy, weex, lftp, rclone, curl and ncftpput on this machine's loopback.
#
#   bash bench/run.sh            the full benchmark (long: five runs of every workload)
#   bash bench/run.sh --quick    small trees, one run each (a few minutes)
#
# Installs what it needs from Debian, builds Hoister in release mode in build-bench/, builds the
# packet delay program, then runs bench/bench.py (any other arguments go to it, see --help).
# Needs root: it creates a throwaway system user for vsftpd and a network namespace, and removes
# both again, also when it fails or is interrupted.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${HOISTER_BENCH_BUILD:-$root/build-bench}"

if [ "$(id -u)" -ne 0 ]; then
    echo "bench: run as root (it creates a system user and a network namespace)" >&2
    exit 2
fi

packages=(
    sitecopy weex lftp rclone curl ncftp   # the clients Hoister is measured against
    openssh-client openssh-server          # sftp, scp and the SFTP server
    vsftpd                                 # the FTP server
    iproute2 iptables                      # the namespace of the latency workloads
    libnetfilter-queue-dev gcc pkg-config  # the packet delay program
    time                                   # peak memory of each client run
    xxhash                                 # xxhsum: the hash-touched workload's baseline
    g++ cmake ninja-build pkg-config qt6-base-dev libcurl4-openssl-dev libssh-dev   # Hoister itself
    libsqlite3-dev libxxhash-dev qtkeychain-qt6-dev
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "bench: installing ${missing[*]}"
    apt-get update -qq
    # policy-rc.d keeps the packages' own services (vsftpd on port 21) from starting.
    policy=/usr/sbin/policy-rc.d
    made_policy=0
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' > "$policy" && chmod 755 "$policy" && made_policy=1
    fi
    installed=1
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
        installed=0
    [ "$made_policy" -eq 0 ] || rm -f "$policy"
    if [ "$installed" -eq 0 ]; then
        echo "bench: installing the packages failed" >&2
        exit 1
    fi
fi

echo "bench: building Hoister (release) in $build"
mkdir -p "$build"
if ! { cmake -S "$here/tools" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$build" -j "$(nproc)" --target hoister benchprofile; } > "$build/bench-build.log" 2>&1; then
    tail -20 "$build/bench-build.log" >&2
    echo "bench: Hoister did not build (log: $build/bench-build.log); the other clients are measured without it" >&2
fi
mkdir -p "$build/bench"
gcc -O2 -Wall -Wextra -o "$build/bench/nfqdelay" "$here/nfqdelay.c" \
    $(pkg-config --cflags --libs libnetfilter_queue)

# Leftovers of a run that was killed hard: the user and the namespace have fixed names, and the
# processes it started are listed by id in a state file.
cleanup() { /usr/bin/python3 "$here/bench.py" --cleanup-stale || true; }
trap cleanup EXIT

/usr/bin/python3 "$here/bench.py" \
    --hoister "$build/hoister/src/app/hoister" \
    --profile-tool "$build/benchprofile" \
    --nfqdelay "$build/bench/nfqdelay" \
    --json "$build/bench/results.json" \
    "$@" &
child=$!
# The driver cleans up after itself on SIGTERM; pass interruptions on to it and wait for it.
trap 'kill -TERM "$child" 2>/dev/null || true' INT TERM HUP
status=0
while :; do
    wait "$child" && status=0 || status=$?
    kill -0 "$child" 2>/dev/null || break
done
exit "$status"

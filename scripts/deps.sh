#!/usr/bin/env bash
# Installs the Debian packages a build needs: scripts/deps.sh [native|i386|platform|fuzz|web]
# As root the missing ones are installed without questions; otherwise the one command that
# installs them is printed and the script fails, so that make stops before building.
set -euo pipefail

target=${1:-native}
native_arch=$(dpkg --print-architecture)

case "$target" in
native)
    # The network database: the client library's headers (the library itself is loaded at run
    # time), the server the tests start, and openssl for the certificates of the TLS tests.
    packages=(g++ cmake ninja-build pkg-config libsqlite3-dev libgtest-dev libgmock-dev
              libbenchmark-dev libreadline-dev python3
              libmariadb-dev libmariadb3 mariadb-server openssl)
    ;;
i386 | platform)
    # The client library's headers serve both word sizes; the 32-bit plug-in loads the i386
    # library, and its tests talk to the machine's own (64-bit) server.
    packages=(g++ g++-multilib cmake ninja-build libsqlite3-dev:i386 libgtest-dev:i386 libgmock-dev:i386
              python3 libmariadb-dev libmariadb3:i386 mariadb-server openssl)
    # The real-platform build is the 32-bit build against the published SDK; its ABI check reads
    # debug information with pyelftools.
    [[ $target == platform ]] && packages+=(python3-pyelftools)
    ;;
fuzz)
    # clang++ and its libFuzzer runtime, for tests/fuzz/run.sh
    packages=(clang libclang-rt-dev)
    ;;
web)
    # Chromium for the browser test of the help pages (make web-test); Node.js and npm drive it.
    # A machine that has Node.js from elsewhere keeps it: Debian's nodejs would only clash with it.
    packages=(chromium)
    if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
        packages+=(nodejs npm)
    fi
    ;;
*)
    echo "usage: $0 [native|i386|platform|fuzz|web]" >&2
    exit 2
    ;;
esac

# A library can be installed for several architectures at once, so ask for the one this build uses.
missing=()
# A package of no architecture (python3-pyelftools) is installed as :all.
installed() {
    local status
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null || true)
    [[ $status == ii* ]]
}
for package in "${packages[@]}"; do
    if [[ $package == *:* ]]; then
        installed "$package" || missing+=("$package")
    else
        installed "$package:$native_arch" || installed "$package:all" || missing+=("$package:$native_arch")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

needs_i386=0
if [[ $target == i386 || $target == platform ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    needs_i386=1
fi

if [[ $(id -u) -ne 0 ]]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them as root with:" >&2
    if [[ $needs_i386 -eq 1 ]]; then
        echo "  dpkg --add-architecture i386 && apt-get update &&" \
             "apt-get install -y ${missing[*]}" >&2
    else
        echo "  apt-get install -y ${missing[*]}" >&2
    fi
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt_get() {
    apt-get -q -y -o DPkg::Lock::Timeout=300 "$@" </dev/null
}

# The database server's package starts its service when it is installed; the tests start their own
# servers, and on a machine without a service manager that start fails and with it the install. So
# no service starts during this install, unless the machine already has a policy of its own.
policy=/usr/sbin/policy-rc.d
if [[ " ${missing[*]} " == *" mariadb-server:"* && ! -e $policy ]]; then
    printf '#!/bin/sh\n# Written by HAVLOK scripts/deps.sh for the length of one install.\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    trap 'rm -f "$policy"' EXIT
fi

echo "Installing: ${missing[*]}"
if [[ $needs_i386 -eq 1 ]]; then
    dpkg --add-architecture i386
    apt_get update
    apt_get install "${missing[@]}"
elif ! apt_get install "${missing[@]}"; then
    # Usually the package lists are missing or stale on a fresh machine.
    apt_get update
    apt_get install "${missing[@]}"
fi

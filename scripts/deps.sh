#!/usr/bin/env bash
# Installs the Debian packages a build needs: scripts/deps.sh [native|i386|fuzz|web]
# As root the missing ones are installed without questions; otherwise the one command that
# installs them is printed and the script fails, so that make stops before building.
set -euo pipefail

target=${1:-native}
native_arch=$(dpkg --print-architecture)

case "$target" in
native)
    packages=(g++ cmake ninja-build pkg-config libsqlite3-dev libgtest-dev libgmock-dev
              libbenchmark-dev libreadline-dev python3)
    ;;
i386)
    packages=(g++ g++-multilib cmake ninja-build libsqlite3-dev:i386 libgtest-dev:i386 libgmock-dev:i386
              python3)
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
    echo "usage: $0 [native|i386|fuzz|web]" >&2
    exit 2
    ;;
esac

# A library can be installed for several architectures at once, so ask for the one this build uses.
missing=()
for package in "${packages[@]}"; do
    [[ $package == *:* ]] || package="$package:$native_arch"
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
    [[ $status == ii* ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

needs_i386=0
if [[ $target == i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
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

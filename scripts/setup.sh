#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, as root. Idempotent:
# when everything is present it only checks and returns.
set -euo pipefail

packages=(
    cmake make g++ googletest libgtest-dev
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-i686
    wine wine32:i386 wine64
    xvfb xdotool x11-utils imagemagick fonts-wqy-microhei fonts-wine locales jwm
    iproute2 util-linux python3 clang libclang-rt-14-dev
    wixl msitools
    pkg-config libsystemd-dev qtbase5-dev qt6-base-dev systemd dbus-daemon python3-dbusmock fakeroot
    dpkg-dev debconf init-system-helpers libxml2-utils strace
    mmdebstrap systemd-container lintian
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Wine's ANSI code page follows the locale: zh_CN.UTF-8 gives code page 936.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
    echo "setup: generating the zh_CN.UTF-8 locale"
    sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >>/etc/locale.gen
    locale-gen >/dev/null
fi

#!/usr/bin/env bash
# Builds the Windows Installer package of one Windows build tree with wixl:
#   scripts/package.sh i686|x86_64 BUILD_DIR VERSION OUT.msi
# BUILD_DIR holds windows/app/tolvane.exe, tools/tolvane-send.exe and
# windows/setup/tolvane-setup.dll of that architecture. The build calls it for
# tolvane-x86.msi and tolvane-x64.msi; the tests call it for a higher version.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -eq 4 ]] || { echo "usage: $0 i686|x86_64 BUILD_DIR VERSION OUT.msi" >&2; exit 2; }
arch=$1 build=$2 version=$3 out=$4

case $arch in
i686) wixl_arch=x86 folder=ProgramFilesFolder win64=no ;;
x86_64) wixl_arch=x64 folder=ProgramFiles64Folder win64=yes ;;
*) echo "package: unknown architecture $arch" >&2; exit 2 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# wixl finds sources by relative names only: everything goes into one folder.
# The README goes in as text; Notepad reads UTF-8.
cp "$build/windows/app/tolvane.exe" "$build/tools/tolvane-send.exe" "$build/windows/setup/tolvane-setup.dll" "$work/"
cp "$root/README.md" "$work/README.txt"
cp "$root/windows/installer/tolvane.wxs" "$work/"

(
    cd "$work"
    wixl -a "$wixl_arch" -o package.msi \
        -D Version="$version" -D ProgramFilesFolder="$folder" -D Win64="$win64" \
        -D TolvaneExe=tolvane.exe -D SendExe=tolvane-send.exe -D SetupDll=tolvane-setup.dll -D Readme=README.txt \
        tolvane.wxs
) 2> >(grep -v -e 'g_object_set_is_valid_property' -e '^$' >&2)

# What wixl cannot write, set in its tables: the older-version row also finds
# the same version (0x200) and migrates the feature states (0x1); the public
# properties are secure, so a managed installation passes them on to the
# part of the installer that runs as the system.
(
    cd "$work"
    msiinfo export package.msi Upgrade >Upgrade.idt
    awk -F'\t' 'BEGIN { OFS = "\t" } NR > 3 && $7 ~ /^OLDER_VERSION_FOUND\r?$/ { $5 = 769 } { print }' \
        Upgrade.idt >Upgrade.new && mv Upgrade.new Upgrade.idt
    msiinfo export package.msi Property >Property.idt
    awk -F'\t' 'BEGIN { OFS = "\t" } $1 == "SecureCustomProperties" {
            sub(/\r$/, "", $2); $2 = "CENTRALID;PORT;ENABLE;AUTOSHUTDOWN;AUTOSTART;ALLOWEDSENDERS;HYBRIDSHUTDOWN;SERVICE;" $2 "\r" } { print }' \
        Property.idt >Property.new && mv Property.new Property.idt
    msibuild package.msi -i Upgrade.idt
    msibuild package.msi -i Property.idt
)
mv "$work/package.msi" "$out"

#!/usr/bin/env bash
# Builds the Debian package of the native build:
#   scripts/package-deb.sh [--version V] [--out DIR] [--bin DIR] [--send FILE]
#                          [--desktop FILE] [--catalog FILE]
# from build/native/linux/bin/{tolvaned,tolvane-tray}, build/native/tools/tolvane-send
# and linux/packaging/, into DIR/tolvane_<version>_<arch>.deb (default build/deb;
# the version from CMakeLists.txt's project()). Prints the package's path.
# The options let the tests build a package of a higher version, or of
# stand-ins for parts not built here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
packaging=$root/linux/packaging

version=$(sed -nE 's/^project\(Tolvane VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
out=$root/build/deb
bin=$root/build/native/linux/bin
send=$root/build/native/tools/tolvane-send
desktop=$packaging/tolvane-tray.desktop
catalog=$packaging/tolvane.catalog
while (($#)); do
    case $1 in
    --version) version=$2 ;;
    --out) out=$2 ;;
    --bin) bin=$2 ;;
    --send) send=$2 ;;
    --desktop) desktop=$2 ;;
    --catalog) catalog=$2 ;;
    *) echo "package-deb: unknown argument $1" >&2; exit 2 ;;
    esac
    shift 2
done
arch=$(dpkg --print-architecture)

for f in "$bin/tolvaned" "$bin/tolvane-tray" "$send" "$desktop" "$catalog"; do
    [[ -f $f ]] || { echo "package-deb: $f is missing (scripts/build.sh native builds the programs)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree

install -d "$tree/usr/sbin" "$tree/usr/bin" "$tree/etc/tolvane"
install -m 0755 "$bin/tolvaned" "$tree/usr/sbin/tolvaned"
install -m 0755 "$bin/tolvane-tray" "$tree/usr/bin/tolvane-tray"
install -m 0755 "$send" "$tree/usr/bin/tolvane-send"
install -D -m 0644 "$packaging/tolvane.service" "$tree/lib/systemd/system/tolvane.service"
install -D -m 0644 "$desktop" "$tree/etc/xdg/autostart/tolvane-tray.desktop"
install -D -m 0644 "$catalog" "$tree/usr/lib/systemd/catalog/tolvane.catalog"
install -D -m 0644 "$packaging/firewalld/tolvane.xml" "$tree/usr/lib/firewalld/services/tolvane.xml"
install -D -m 0644 "$packaging/ufw/tolvane" "$tree/etc/ufw/applications.d/tolvane"

# The admin's page (the journal catalog's Documentation: points at it), the
# licence terms and the changelog, where Debian's tools look for them.
doc=$tree/usr/share/doc/tolvane
readme=$root/docs/linux.md
[[ -f $readme ]] || readme=$root/README.md
install -D -m 0644 "$readme" "$doc/README.md"
install -m 0644 "$packaging/debian/copyright" "$doc/copyright"
sed "s/\${version}/$version/" "$packaging/debian/changelog" | gzip -9n >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"
install -D -m 0644 "$packaging/debian/lintian-overrides" "$tree/usr/share/lintian/overrides/tolvane"

elves=()
for f in "$tree/usr/sbin/tolvaned" "$tree/usr/bin/tolvane-tray" "$tree/usr/bin/tolvane-send"; do
    if [[ $(head -c 4 "$f") == $'\x7fELF' ]]; then
        strip --strip-unneeded --remove-section=.comment --remove-section=.note "$f"
        elves+=(-e "$f")
    fi
done

# The libraries' packages, as dpkg-shlibdeps finds them for the programs.
depends=
if ((${#elves[@]})); then
    mkdir -p "$work/src/debian"
    printf 'Source: tolvane\n\nPackage: tolvane\nArchitecture: any\n' >"$work/src/debian/control"
    shlibs=$(cd "$work/src" && dpkg-shlibdeps -O "${elves[@]}" 2>"$work/shlibdeps.log") ||
        { cat "$work/shlibdeps.log" >&2; echo "package-deb: dpkg-shlibdeps failed" >&2; exit 1; }
    depends=$(sed -n 's/^shlibs:Depends=//p' <<<"$shlibs")
fi
[[ -n $depends ]] || depends=libc6

install -d "$tree/DEBIAN"
size=$(du -sk --exclude=DEBIAN "$tree" | cut -f1)
sed -e "s/\${version}/$version/" -e "s/\${arch}/$arch/" -e "s/\${installed-size}/$size/" \
    -e "s/\${shlibs:Depends}/$depends/" "$packaging/debian/control" >"$tree/DEBIAN/control"
install -m 0644 "$packaging/debian/templates" "$tree/DEBIAN/templates"
for script in config postinst prerm postrm; do
    install -m 0755 "$packaging/debian/$script" "$tree/DEBIAN/$script"
done
# The ufw profile is the admin's to change for another port. Config.ini and
# the autostart entry are not conffiles: postinst writes them with the
# /configure rules, from the answers given and the admin's file.
echo /etc/ufw/applications.d/tolvane >"$tree/DEBIAN/conffiles"
(cd "$tree" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z | xargs -0 md5sum) \
    >"$tree/DEBIAN/md5sums"

mkdir -p "$out"
deb=$out/tolvane_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$tree" "$deb" >/dev/null
echo "$deb"

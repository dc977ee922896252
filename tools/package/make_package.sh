#!/usr/bin/env bash
# make_package.sh BUILD_DIR OUT_DIR: the plugin trees with their stripped
# libraries, the install guide, the licence and the reference in OUT_DIR/package, and
# OUT_DIR/krv-plugins-<version>-linux-i386.tar.gz of them.  BUILD_DIR is an
# i386 build; its runner asks the buildstamp plugin for the version.
set -euo pipefail
build=$(realpath "$1")
out=$(realpath -m "$2")
src=$(cd "$(dirname "$0")/../.." && pwd)

# "KRV Realbasic Plugin 6.5 (build 13223) ..." gives 6.5-build13223.
banner=$("$build/tools/rbscript" -e 'Print KRVPluginVersion')
version=$(sed -nE 's/^KRV Realbasic Plugin ([0-9.]+) \(build ([0-9]+)\).*/\1-build\2/p' <<<"$banner")
[ -n "$version" ] || { echo "make_package: no version in '$banner'" >&2; exit 1; }

name=krv-plugins-$version-linux-i386
tree=$out/package
rm -rf "$tree" "$out/$name.tar.gz"
for plugin in KRVPicture:picture KRVBuildStamp:buildstamp; do
    dir="$tree/${plugin%%:*}/Build Resources/Linux X86"
    lib=${plugin#*:}.so
    mkdir -p "$dir"
    # Only the dynamic symbols stay: REALPluginMain and the imports.
    strip --strip-unneeded -o "$dir/$lib" "$build/$lib"
done
cp "$src/tools/package/INSTALL.txt" "$tree/INSTALL.txt"
cp "$src/LICENSE" "$tree/LICENSE"
cp "$src/docs/reference.md" "$tree/reference.md"

# The archive unpacks into one folder named after it.
tar -C "$out" --transform "s,^package,$name," --owner=0 --group=0 --sort=name \
    -czf "$out/$name.tar.gz" package
echo "package: $tree"
echo "package: $out/$name.tar.gz"

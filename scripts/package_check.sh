#!/usr/bin/env bash
# package_check.sh BUILD_DIR: builds the .deb from an already configured
# build tree, unpacks it into a scratch root, and checks what a user and a
# developer get from it: the files in their places, the library's SONAME,
# the Debian dependencies, the installed cfshrink running, and a C program
# built against the installed header and pkg-config file calling Compress.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
shared=${QB_SHARED_DIR:-$repo/../shared}
corpus_doc=$shared/corpus/word/poi/test-data/document/test.doc

fail() {
  echo "package_check: $*" >&2
  exit 1
}

cmake --build "$build"
rm -f "$build"/quillbatch_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/quillbatch_*.deb)
[[ -f ${debs[0]} ]] || fail "cpack made no quillbatch_*.deb in $build"
deb=${debs[0]}
echo "package: $(basename "$deb")"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg-deb -x "$deb" "$root"

# The files in their places (the library directory depends on the prefix
# the tree was configured with: /usr/lib or /usr/lib/<multiarch>).
lib=$(find "$root/usr/lib" -name 'libcfpress.so.2' -print -quit)
[[ -n $lib ]] || fail "libcfpress.so.2 is not in the package"
libdir=$(dirname "$lib")
for f in "$libdir/libcfpress.so" "$libdir/pkgconfig/cfpress.pc" \
         "$root/usr/include/cfpress.h" "$root/usr/bin/cfshrink" "$root/usr/bin/qbatch" \
         "$root/usr/share/applications/qbatch.desktop" \
         "$root/usr/share/icons/hicolor/32x32/apps/qbatch.png" \
         "$root/usr/share/man/man1/qbatch.1.gz" "$root/usr/share/man/man1/cfshrink.1.gz"; do
  [[ -e $f ]] || fail "missing from the package: ${f#"$root"}"
done
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" {print $2}')
[[ $soname == libcfpress.so.2 ]] || fail "SONAME is '$soname', not libcfpress.so.2"
exports=$(nm -D --defined-only "$lib" | awk '$2 == "T" {print $3}')
[[ $exports == Compress ]] || fail "libcfpress exports '$exports', not just Compress"
file -b "$root/usr/share/icons/hicolor/32x32/apps/qbatch.png" | grep -q '^PNG image data, 32 x 32' ||
  fail "the icon is no 32x32 PNG"
for page in qbatch cfshrink; do
  zcat "$root/usr/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z ||
    fail "man page $page.1 does not format cleanly"
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for dep in libc6 libstdc++6 libqt6widgets6; do
  [[ $depends == *"$dep"* ]] || fail "Depends lacks $dep"
done
[[ $(dpkg-deb -f "$deb" Section) == utils ]] || fail "Section is not utils"
[[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no Maintainer"

version=$(LD_LIBRARY_PATH=$libdir "$root/usr/bin/cfshrink" --version)
[[ $version == "cfshrink 2.0.0" ]] || fail "installed cfshrink --version printed '$version'"
echo "installed: $version"

# A developer's program, built only from what the package installs.
cat >"$scratch/probe.c" <<'C'
#include <cfpress.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 4) return 100;
  int32_t missing = Compress(argv[3], argv[2], 1);
  if (missing != crSourceNotFound) {
    fprintf(stderr, "missing source gave %d\n", (int)missing);
    return 101;
  }
  int32_t code = Compress(argv[1], argv[2], 1);
  if (code != crOk) {
    fprintf(stderr, "Compress gave %d\n", (int)code);
    return 102;
  }
  return 0;
}
C
export PKG_CONFIG_PATH=$libdir/pkgconfig
pc_includedir=$(pkg-config --variable=includedir cfpress)
[[ $(cd "$pc_includedir" && pwd) == "$root/usr/include" ]] ||
  fail "cfpress.pc does not find its prefix from where it lies ($pc_includedir)"
# shellcheck disable=SC2046  # pkg-config prints separate words on purpose
cc -std=c99 -Wall -Werror -o "$scratch/probe" "$scratch/probe.c" $(pkg-config --cflags --libs cfpress)
cp "$corpus_doc" "$scratch/source.doc"
chmod u+w "$scratch/source.doc"  # the corpus is read-only; so would the copy be
LD_LIBRARY_PATH=$libdir "$scratch/probe" "$scratch/source.doc" "$scratch/target.doc" \
  "$scratch/missing.doc" ||
  fail "the probe program failed ($?)"
/usr/bin/python3 "$shared/tools/cfbtree.py" same "$scratch/source.doc" "$scratch/target.doc" ||
  fail "the copy made through the installed library differs from its source"
[[ $(stat -c %s "$scratch/target.doc") -lt $(stat -c %s "$scratch/source.doc") ]] ||
  fail "the copy made through the installed library is not smaller"
echo "package_check: ok"

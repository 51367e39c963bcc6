#!/bin/sh
# Sets a Debian machine up to cross-build for ARCH (armhf, i386, s390x or
# arm64) and run the result under qemu-user:
#   sh tools/cross-setup.sh ARCH
# the cross compiler, qemu-user with binfmt_misc (so a test's child program
# runs too), and build-ARCH/sysroot: the target's libraries, unpacked from its
# Debian packages. A sysroot rather than multiarch packages on the machine
# itself: a foreign libc6 must be the very version of the machine's own, and
# the archive does not always have it (the security suite may lack an
# architecture), which keeps apt from installing any foreign -dev package.
# Reads nothing from standard input; writes only to standard error.
set -eu
cd "$(dirname "$0")/.."

say() {
    printf '%s: %s\n' "$0" "$*" >&2
}

arch=${1:-}
case $arch in
    armhf) triplet=arm-linux-gnueabihf multiarch=$triplet qemu=arm ;;
    i386) triplet=i686-linux-gnu multiarch=i386-linux-gnu qemu=i386 ;;
    s390x) triplet=s390x-linux-gnu multiarch=$triplet qemu=s390x ;;
    arm64) triplet=aarch64-linux-gnu multiarch=$triplet qemu=aarch64 ;;
    *)
        echo "usage: sh tools/cross-setup.sh armhf | i386 | s390x | arm64" >&2
        exit 2
        ;;
esac

sh tools/install-missing.sh "g++-$triplet" --for cross

if [ "$(id -u)" = 0 ]; then
    as_root=
else
    as_root=sudo
fi

if [ "$arch" = i386 ] && [ "$(dpkg --print-architecture)" = amd64 ]; then
    # The kernel runs 32-bit x86 programs itself, so a test's child program
    # runs natively rather than under qemu, and needs the libraries it loads
    # in the machine's own folders (libc6:i386 must be the machine's version
    # of libc6, which the archive has for i386).
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $as_root dpkg --add-architecture i386 >&2
        $as_root apt-get update -q </dev/null >&2
    fi
    sh tools/install-missing.sh --for i386-native
else
    # binfmt_misc: mounted, and qemu's entry enabled.
    binfmt=/proc/sys/fs/binfmt_misc
    if ! grep -qx enabled "$binfmt/qemu-$qemu" 2>/dev/null; then
        if [ ! -e "$binfmt/register" ]; then
            $as_root mount -t binfmt_misc binfmt_misc "$binfmt" >&2
        fi
        $as_root update-binfmts --enable "qemu-$qemu" >&2
    fi
    grep -qx enabled "$binfmt/qemu-$qemu" || {
        say "binfmt_misc has no qemu-$qemu entry enabled"
        exit 1
    }
fi

sysroot=$PWD/build-$arch/sysroot
packages=$(sh tools/install-missing.sh --list cross-sysroot)
[ ! -e "$sysroot/.complete" ] || exit 0

if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    say "adding the architecture $arch"
    $as_root dpkg --add-architecture "$arch" >&2
    $as_root apt-get update -q </dev/null >&2
fi
rm -rf "$sysroot" "$sysroot.debs"
mkdir -p "$sysroot.debs"
say "downloading the $arch libraries into $sysroot"
# shellcheck disable=SC2046 # one word per package
(cd "$sysroot.debs" && apt-get download -q $(for p in $packages; do echo "$p:$arch"; done) \
    </dev/null >&2) || {
    # Lists from before the architecture was added know none of its packages.
    $as_root apt-get update -q </dev/null >&2
    # shellcheck disable=SC2046
    (cd "$sysroot.debs" && apt-get download -q $(for p in $packages; do echo "$p:$arch"; done) \
        </dev/null >&2)
}
for deb in "$sysroot.debs"/*.deb; do
    dpkg-deb -x "$deb" "$sysroot"
done
rm -rf "$sysroot.debs"
# The packages' links name absolute paths, meant for the target's own root.
find "$sysroot" -type l | while read -r link; do
    target=$(readlink "$link")
    case $target in
        /*) ln -sfn "$sysroot$target" "$link" ;;
    esac
done
test -e "$sysroot/usr/lib/$multiarch/libtinfo.so" || {
    say "the $arch libraries lack libtinfo.so"
    exit 1
}
touch "$sysroot/.complete"

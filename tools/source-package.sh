#!/bin/sh
# Builds the Debian source package and, from it, the binary package, as
# Debian's build machines would: the upstream tarball is the committed HEAD
# without debian/, gzipped, and everything lands in the folder above the
# project's.
#   sh tools/source-package.sh [dpkg-buildpackage options]   e.g. -Pnocheck
# It first installs dpkg-dev, debhelper, git and the Build-Depends missing
# (those of the build profiles asked for, in -P or DEB_BUILD_PROFILES). Cross-
# built with --host-arch=ARCH (e.g. armhf), it installs the cross compiler and
# the Build-Depends of that architecture, which dpkg --add-architecture must
# have been given.
set -eu
cd "$(dirname "$0")/.."

sh tools/install-missing.sh --for source-package

profiles=${DEB_BUILD_PROFILES:-}
host_arch=$(dpkg --print-architecture)
for option in "$@"; do
    case $option in
        --host-arch=*) host_arch=${option#--host-arch=} ;;
        -P*) profiles="$profiles ${option#-P}" ;;
        --build-profiles=*) profiles="$profiles ${option#--build-profiles=}" ;;
    esac
done
profiles=$(echo "$profiles" | tr ', ' '  ' | xargs)
if [ "$host_arch" != "$(dpkg --print-architecture)" ]; then
    # Which Build-Depends are the target's and which the build machine's is
    # apt's to work out from their Multi-Arch fields.
    sh tools/install-missing.sh "crossbuild-essential-$host_arch"
    if ! DEB_BUILD_PROFILES="$profiles" dpkg-checkbuilddeps -a "$host_arch" 2>/dev/null; then
        as_root=
        [ "$(id -u)" = 0 ] || as_root=sudo
        $as_root env DEBIAN_FRONTEND=noninteractive apt-get build-dep -q -y \
            --no-install-recommends --host-architecture "$host_arch" \
            ${profiles:+--build-profiles "$(echo "$profiles" | tr ' ' ,)"} ./ </dev/null >&2
    fi
# "Unmet build dependencies: cmake (>= 3.25) libgtest-dev ..." (in lower case
# from dpkg 1.22), less the versions and the alternatives after the first.
elif ! unmet=$(DEB_BUILD_PROFILES="$profiles" dpkg-checkbuilddeps 2>&1); then
    packages=$(echo "$unmet" | sed -n 's/.*[Uu]nmet build dependencies: //p' |
        sed 's/([^)]*)//g; s/ *| *[^ ]*//g')
    if [ -z "$packages" ]; then
        echo "$0: $unmet" >&2
        exit 1
    fi
    # shellcheck disable=SC2086 # one word per package
    sh tools/install-missing.sh $packages
fi

# The version is CMakeLists.txt's; both changelogs must begin with it.
upstream=$(sed -n 's/^project(fractions VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
debian_version=$(dpkg-parsechangelog --show-field Version)
upstream_log=$(dpkg-parsechangelog --file packaging/changelog --show-field Version)
if [ "${debian_version%-*}" != "$upstream" ] || [ "$upstream_log" != "$upstream" ]; then
    echo "$0: CMakeLists.txt says $upstream, debian/changelog $debian_version," \
        "packaging/changelog $upstream_log" >&2
    exit 1
fi
# One way, the same bytes wherever it is made: gzip's output at a fixed level
# has not changed between the releases Debian ships, while xz's has; -n keeps
# out the name and time of the tar file.
git archive --format=tar --prefix="fractions-$upstream/" HEAD -- . ':(exclude)debian' |
    gzip -n -9 >"../fractions_$upstream.orig.tar.gz"
echo "$0: ../fractions_$upstream.orig.tar.gz made from $(git rev-parse --short HEAD):" \
    "$(sha256sum "../fractions_$upstream.orig.tar.gz" | cut -d ' ' -f 1)" >&2

dpkg-buildpackage -us -uc "$@"

# SPDX-License-Identifier: Apache-2.0
# The Debian packages the project needs; sourced by scripts/setup and scripts/i386-root.

# A build of every target and all its tests, on this machine or in the 32-bit root.
build_packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libwxgtk3.2-dev
  libssl-dev openssl
  uuid-dev zlib1g-dev
  libusb-dev
  libp11-kit-dev opensc
  xvfb xauth x11-utils x11-apps imagemagick libx11-dev xdotool
  util-linux
  dpkg-dev lintian desktop-file-utils librsvg2-bin
)

# This machine's own extras: git, the clang fuzz build, the static checks, making the 32-bit
# root, and the PKCS#11 clients that are partners of the module's tests (kept out of the root's
# list, whose every change remakes the root; the 32-bit tests skip them as missing).
host_packages=(
  git
  gnutls-bin
  clang libclang-rt-14-dev
  clang-format clang-tidy
  debootstrap
  libengine-pkcs11-openssl openssh-client p11-kit softhsm2
)

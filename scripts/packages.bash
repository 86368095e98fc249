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
  libp11-kit-dev opensc gnutls-bin
  libengine-pkcs11-openssl openssh-client p11-kit
  xvfb xauth x11-utils x11-apps imagemagick libx11-dev xdotool
  util-linux
  dpkg-dev lintian desktop-file-utils librsvg2-bin
)

# This machine's own extras: git, the clang fuzz build, and making the 32-bit root.
host_packages=(
  git
  clang libclang-rt-14-dev
  debootstrap
)

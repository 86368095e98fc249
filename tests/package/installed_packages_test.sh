#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Debian packages as a user gets them: dpkg installs them into a throw-away root, and
# a private mount namespace lays that root's /usr over the machine's. There a C program
# builds against the installed header through pkg-config and calls the installed library,
# p11-kit finds the installed PKCS#11 module through its packaged registration, and the
# installed tokradmin loads that module by name and starts over a virtual token "Demo
# Token" (the virtual USB bus preloaded in front of libusb) on an X server of the test's
# own, in the language of a packaged language file, and shows its main window while the
# module reads the token's label for it. Purging the packages then leaves nothing behind.
# usage: installed_packages_test.sh PACKAGE_DIR VERSION USBSIM_LIBRARY TKR9K_SIM C_CLIENT_SOURCE
#        WITH_PRIVATE_DISPLAY
# Exit status 0 when all of it holds; 77 (skipped) with the reason where the machine grants
# no private mount namespace; otherwise 1 with the reason.
set -uo pipefail
self=$(readlink -f "$0")

skip() { echo "SKIPPED: $*"; exit 77; }
packages="tokradmin libtkr9ktsp1 libtkr9ktsp-dev tkr9k-pkcs11"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The three package files of a directory and version.
package_files() {
  local name files
  for name in $packages; do
    files=("$1/${name}_$2_"*.deb)
    [[ ${#files[@]} -eq 1 && -f ${files[0]} ]] || fail "expected one ${name}_$2_*.deb in $1, found: ${files[*]}"
    echo "${files[0]}"
  done
}

case "${TOKRA_PACKAGE_TEST_PHASE:-}" in
"")
  # Outside: choose the namespace this user may make, run the test in it. The virtual
  # token's lock is a System V semaphore: a private IPC namespace takes it away at the end.
  package_files "$1" "$2" >/dev/null || exit 1
  if [[ $(id -u) -eq 0 ]]; then
    ns=(unshare --mount --ipc)
  else
    ns=(unshare --map-root-user --mount --ipc)
  fi
  "${ns[@]}" true 2>/dev/null || skip "'${ns[*]}' is refused here: installing into a private root needs root or user namespaces"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mapfile -t debs < <(package_files "$1" "$2")
  cp "${debs[@]}" "$work/" && cp "$3" "$work/libusbsim.so" && cp "$4" "$work/tkr9k-sim" &&
    cp "$5" "$work/tsp_client.c" && cp "$6" "$work/with_private_display" && cp "$self" "$work/test.sh" ||
    fail "cannot copy the inputs"
  TOKRA_PACKAGE_TEST_PHASE=namespace "${ns[@]}" "$self" "$work"
  exit
  ;;

namespace)
  # A fresh tmpfs on /tmp holds the inputs, the throw-away root and all the test writes,
  # and goes with the namespace; the machine's /tmp (its lock file too) stays hidden. The
  # inputs are reached through the working directory, which the new mount does not hide.
  cd "$1" || fail "cannot enter $1"
  mount -t tmpfs tmpfs /tmp || skip "cannot mount a tmpfs on /tmp in the namespace"
  mkdir -p /tmp/in /tmp/root/var/lib/dpkg/updates /tmp/root/var/lib/dpkg/info /tmp/upper /tmp/overlay-work
  cp -R . /tmp/in/ || fail "cannot copy the inputs"
  cd /tmp || exit 1
  root=/tmp/root

  # With this machine's package database, dpkg checks the packages' dependencies and
  # files against what is installed here; it runs the maintainer scripts outside a
  # chroot, with DPKG_ROOT pointing at the root.
  cp /var/lib/dpkg/status /var/lib/dpkg/diversions "$root/var/lib/dpkg/" &&
    cp /var/lib/dpkg/info/*.list "$root/var/lib/dpkg/info/" || fail "cannot copy the package database"
  dpkg --root="$root" --log=/dev/null --force-script-chrootless -i /tmp/in/*.deb >/tmp/dpkg.txt 2>&1 ||
    fail "dpkg could not install the packages: $(cat /tmp/dpkg.txt)"
  for name in $packages; do
    [[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$name")" == "install ok installed" ]] ||
      fail "$name is not installed"
  done

  # Simplified Chinese in the settings file: the title then comes from a packaged file.
  printf '\0\0\0\0\x04\x08\0\0' > "$root/usr/local/vxsrv/KeyvaneMgr.cfg" || fail "cannot write the settings file"

  # The packaged /usr over the machine's; whatever a local build installed below
  # /usr/local stays out of sight, so only packaged files are found.
  options="lowerdir=$root/usr:/usr,upperdir=/tmp/upper,workdir=/tmp/overlay-work"
  mount -t overlay overlay -o "$options" /usr 2>/dev/null ||
    mount -t overlay overlay -o "$options,userxattr" /usr 2>/dev/null ||
    skip "cannot mount an overlay file system on /usr in the namespace"
  for dir in bin include lib share/applications share/icons; do
    [[ -d /usr/local/$dir ]] && mount -t tmpfs tmpfs "/usr/local/$dir"
  done

  # Where the program looks for its files.
  [[ "$(readlink /usr/local/vxsrv/lang)" == /usr/share/tokradmin/lang ]] ||
    fail "/usr/local/vxsrv/lang does not link to the packaged language files"
  for language in 1033 2052; do
    grep -q "^CodePage=$language" "/usr/local/vxsrv/lang/tokradmin_$language.lng" ||
      fail "language file $language not readable where tokradmin reads it"
  done
  [[ "$(command -v tokradmin)" == /usr/bin/tokradmin ]] || fail "tokradmin is not the packaged /usr/bin/tokradmin"
  grep -qx 'Exec=tokradmin' /usr/share/applications/tokradmin.desktop || fail "menu entry missing or not starting tokradmin"
  [[ -f /usr/share/icons/hicolor/scalable/apps/tokradmin.svg ]] || fail "scalable icon missing"
  for size in 16 22 24 32 48 64 128 256; do
    [[ "$(identify -format '%wx%h' "/usr/share/icons/hicolor/${size}x${size}/apps/tokradmin.png")" == "${size}x${size}" ]] ||
      fail "icon of ${size}x${size} missing or of the wrong size"
  done
  grep -q 'TAG+="uaccess"' /usr/lib/udev/rules.d/70-tkr9ktsp.rules || fail "udev rule missing"

  # The library folder of this machine's architecture, for the display phase too.
  multiarch=$(cc -print-multiarch) || fail "cc does not tell its multiarch folder"
  export multiarch

  # The module on a virtual token, as p11-kit's programs find it: by the packaged
  # registration alone. p11-kit's tool is a test partner of this machine only, not of the
  # 32-bit root, where this check is left out and said to be.
  /tmp/in/tkr9k-sim create /tmp/demo.state --label "Demo Token" >/dev/null || fail "cannot create the virtual token"
  printf 'token package%s 003 /tmp/demo.state\n' "$$" > /tmp/buses
  registration="p11-kit lists the module and its token"
  if command -v p11-kit >/dev/null; then
    modules=$(USBSIM_BUS_FILE=/tmp/buses LD_PRELOAD=/tmp/in/libusbsim.so p11-kit list-modules 2>&1)
    [[ "$modules" == *"tkr9k-pkcs11: /usr/lib/$multiarch/pkcs11/libtkrvx_p11.so"* &&
       "$modules" == *"token: Demo Token"* ]] || fail "p11-kit does not list the packaged module with the token: $modules"
  else
    registration="p11-kit's registration not checked (p11-kit is not installed)"
  fi

  # A module builder's program: C, header and library found through pkg-config alone.
  export PKG_CONFIG_LIBDIR=/usr/lib/$multiarch/pkgconfig:/usr/share/pkgconfig
  flags=$(pkg-config --cflags --libs tkr9ktsp) || fail "pkg-config does not know tkr9ktsp"
  # shellcheck disable=SC2086 # the flags are words
  cc -std=c99 -Wall -Wextra -pedantic -Werror -o /tmp/tsp_client /tmp/in/tsp_client.c $flags ||
    fail "the C program does not build against the installed header and library"
  loaded=$(ldd /tmp/tsp_client | grep -F libtkr9ktsp)
  [[ "$loaded" =~ "=> "(/usr)?/lib/$multiarch/libtkr9ktsp.so.1" " ]] ||
    fail "the C program does not load the packaged library: $loaded"
  [[ "$(/tmp/tsp_client)" == "Tokra9000 TSP" ]] || fail "the C program did not read the library description"

  TOKRA_PACKAGE_TEST_PHASE=display /tmp/in/with_private_display /tmp/in/test.sh || exit 1

  # Purging removes every file, the link below /usr/local and the settings file.
  umount --recursive --lazy /usr || fail "cannot unmount the overlay"
  dpkg --root="$root" --log=/dev/null --force-script-chrootless --purge tkr9k-pkcs11 tokradmin libtkr9ktsp-dev libtkr9ktsp1 \
    >/tmp/dpkg.txt 2>&1 || fail "dpkg could not purge the packages: $(cat /tmp/dpkg.txt)"
  left=$(find "$root/usr" -mindepth 1 -not -type d)
  [[ -z "$left" && ! -e "$root/usr/local/vxsrv" ]] || fail "purging left behind: $left $(ls -d "$root/usr/local/vxsrv")"
  echo "installed packages: a C program builds and runs against the library; $registration;" \
    "tokradmin shows its window over the module's token; purge is clean"
  ;;

display)
  # tokradmin loads the packaged module by its bare name, the loader finding the link
  # in the multiarch folder; the virtual token's trace shows the module reading its label.
  title="Keyvane PKI 管理器(管理员)"
  label_reply=$(printf 'Demo Token' | od -An -tx1 | tr -d ' \n' | tr a-f A-F)
  XDG_CONFIG_HOME=/tmp/config USBSIM_BUS_FILE=/tmp/buses USBSIM_TRACE=/tmp/trace.txt LD_PRELOAD=/tmp/in/libusbsim.so \
    tokradmin 2>/tmp/stderr.txt &
  pid=$!
  for _ in $(seq 600); do
    [[ "$(xwininfo -root -tree 2>/dev/null)" == *"\"$title\""* ]] && grep -qs "^< .*$label_reply" /tmp/trace.txt && break
    kill -0 "$pid" 2>/dev/null || fail "tokradmin ended without a window: $(cat /tmp/stderr.txt)"
    sleep 0.1
  done
  [[ "$(xwininfo -root -tree)" == *"\"$title\""* ]] ||
    fail "no main window titled '$title'; windows: $(xwininfo -root -tree | grep -F tokradmin)"
  grep -qs "^< .*$label_reply" /tmp/trace.txt || fail "the module did not read the virtual token's label for tokradmin"
  grep -qF "/usr/lib/$multiarch/pkcs11/libtkrvx_p11.so" "/proc/$pid/maps" ||
    fail "tokradmin did not load the packaged module: $(grep -F libtkrvx "/proc/$pid/maps")"
  kill "$pid"
  ;;
esac
exit 0

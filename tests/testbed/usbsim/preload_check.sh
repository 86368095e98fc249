#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs a program linked against the real libusb with libusbsim.so preloaded,
# the buses described by a bus file, as a process outside the test runner would.
set -eu
sim_tool=$1 sim_lib=$2 probe=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$sim_tool" create "$work/token.state" --label Preloaded
"$sim_tool" set "$work/token.state" cos_version 0x14
"$sim_tool" show "$work/token.state" | grep -q "cos_version=20"
printf 'device 001 001 1d6b 0002\ntoken 001 004 %s\n' "$work/token.state" > "$work/buses"
# An instrumented preloaded library precedes the sanitizer runtime; allow that.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
LD_PRELOAD="$sim_lib" USBSIM_BUS_FILE="$work/buses" USBSIM_TRACE="$work/trace" "$probe" > "$work/out"
grep -q "^004:001 ATR length 17 version 14$" "$work/out"
test "$(head -n 2 "$work/trace" | tr '\n' '|')" = "+ claim 0|> ATR|"
"$sim_tool" remove "$work/token.state"
if LD_PRELOAD="$sim_lib" USBSIM_BUS_FILE="$work/buses" \
   ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$probe" > "$work/out"; then
  echo "removed token still found" >&2
  exit 1
fi
grep -q "no token found" "$work/out"

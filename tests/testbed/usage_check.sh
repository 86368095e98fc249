#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# A stand-in tool's command line: --help prints the usage on standard output and
# exits 0; an unknown command exits 2 with the usage on standard error only.
# usage: usage_check.sh <tool>
tool=$1
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
fail() { echo "$tool: $*" >&2; exit 1; }

"$tool" --help >"$out" 2>"$err" || fail "--help exited $?"
grep -q '^usage:' "$out" || fail "--help printed no usage"
[ -s "$err" ] && fail "--help wrote to standard error"

"$tool" no-such-command some-file >"$out" 2>"$err"
rc=$?
[ "$rc" -eq 2 ] || fail "unknown command exited $rc, not 2"
grep -q '^usage:' "$err" || fail "unknown command printed no usage on standard error"
[ -s "$out" ] && fail "unknown command wrote to standard output"
exit 0

#!/usr/bin/env bash
# One end-to-end case of the real tokradmin binary, run inside a private mount namespace
# (unshare -m) with fresh tmpfs on /tmp and /usr/local/vxsrv and a private X server.
# usage: tokradmin_e2e.sh CASE TOKRADMIN CLOSE_WINDOW MODULE_DIR NOAUX_DIR INITFAIL_DIR P11SIM_TOOL
# Exit status 0 when the case holds; the reason of a failure on stderr.
set -uo pipefail
case_name=$1 tokradmin=$2 close_window=$3 module_dir=$4 noaux_dir=$5 initfail_dir=$6 p11sim=$7

# Fresh tmpfs on /tmp, keeping visible the folders of this run that live under /tmp
# (a checkout or build tree there): they are bound into the new tmpfs before it
# replaces /tmp. The staging mount sits inside the private /usr/local/vxsrv tmpfs.
fresh_tmp() {
  local stage=/usr/local/vxsrv/.tmp-stage path top
  mkdir -p "$stage" && mount -t tmpfs tmpfs "$stage" || return 1
  for path in "$0" "${@:2}"; do
    path=$(readlink -f "$path")
    [[ "$path" == /tmp/* ]] || continue
    top=${path#/tmp/}; top=/tmp/${top%%/*}
    [[ -e "$stage${top#/tmp}" ]] && continue
    mkdir -p "$stage${top#/tmp}" && mount --bind "$top" "$stage${top#/tmp}" || return 1
  done
  mount --move "$stage" /tmp && rmdir "$stage"
}

if [[ -z "${TOKRADMIN_E2E_INSIDE:-}" ]]; then
  mkdir -p /usr/local/vxsrv && mount -t tmpfs tmpfs /usr/local/vxsrv || exit 77
  fresh_tmp "$@" || exit 77
  export TOKRADMIN_E2E_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

title="Keyvane PKI Manager(Admin)"
lock=/tmp/vxp11v211.dll
settings=/usr/local/vxsrv/KeyvaneMgr.cfg
scenario=/tmp/scenario.scn
cat > "$scenario" <<'SCN'
[slot 1]
description = E2E Reader
token_present = 0
SCN
export P11SIM_SCENARIO=$scenario

fail() {
  echo "FAIL: $*" >&2
  [[ -s /tmp/stderr.txt ]] && { echo "tokradmin's standard error:" >&2; cat /tmp/stderr.txt >&2; }
  exit 1
}

# Starts tokradmin with the given module directory; sets pid.
start() {
  LD_LIBRARY_PATH=$1 "$tokradmin" 2>/tmp/stderr.txt &
  pid=$!
}

# Waits (bounded, generous for the sanitizer build) until the main window exists.
wait_for_window() {
  for _ in $(seq 600); do
    xwininfo -root -tree 2>/dev/null | grep -q "\"$title\"" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Waits (bounded) for process $1 to end; sets status.
wait_for_exit() {
  for _ in $(seq 600); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1"; status=$?
      return 0
    fi
    sleep 0.1
  done
  kill -9 "$1"; return 1
}

# Runs tokradmin with a module directory that must make start-up end silently.
expect_silent_end() {
  start "$1"
  wait_for_exit "$pid" || fail "tokradmin kept running with module dir $1"
  [[ $status -ne 0 ]] || fail "start-up failure ended with status 0"
  xwininfo -root -tree | grep -q "\"$title\"" && fail "a main window appeared"
  grep -q "Already running" /tmp/stderr.txt && fail "unexpected message"
  return 0
}

case "$case_name" in
  lock-file)
    start "$module_dir"
    wait_for_window || fail "no main window"
    [[ "$(cat $lock)" == "$pid" ]] || fail "lock file holds '$(cat $lock)', expected $pid"
    [[ "$(stat -c %a $lock)" == 666 ]] || fail "lock file mode $(stat -c %a $lock)"
    [[ "$(od -An -tx1 -N8 $settings | tr -d ' \n')" == 0000000009040000 ]] || fail "settings $(od -An -tx1 $settings)"
    ;;
  second-instance)
    start "$module_dir"
    wait_for_window || fail "no main window"
    first=$pid
    start "$module_dir"
    second=$pid
    # The toolkit leaves a message box with the default caption untitled: look for an
    # untitled window of the program while the second instance waits in it.
    box='(has no name): ("tokradmin"'
    for _ in $(seq 600); do
      xwininfo -root -tree | grep -qF "$box" && break
      sleep 0.1
    done
    xwininfo -root -tree | grep -qF "$box" || fail "no message box for the second instance"
    kill -0 "$second" || fail "second instance ended without its message"
    kill "$second"
    [[ "$(cat $lock)" == "$first" ]] || fail "lock file changed to '$(cat $lock)'"
    kill -0 "$first" || fail "first instance ended"
    ;;
  stale-lock)
    printf '999999\n' > $lock
    start "$module_dir"
    wait_for_window || fail "a stale lock file blocked the start"
    [[ "$(cat $lock)" == "$pid" ]] || fail "lock file holds '$(cat $lock)'"
    ;;
  close-exits-1)
    start "$module_dir"
    wait_for_window || fail "no main window"
    "$close_window" "$title" || fail "main window not found"
    wait_for_exit "$pid" || fail "tokradmin did not end on close"
    [[ $status -eq 1 ]] || fail "exit status $status"
    ;;
  no-module)
    expect_silent_end /nonexistent
    ;;
  no-extension-table)
    expect_silent_end "$noaux_dir"
    ;;
  initialize-fails)
    expect_silent_end "$initfail_dir"
    ;;
  data-view)
    printf '12345678\n1234\n' | "$p11sim" create "$scenario" --slots 1 --first-slot 1 --label "E2E Token" >/dev/null ||
      fail "no scenario"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout /tmp/e2e.key -out /tmp/e2e.crt -days 30 \
      -subj "/CN=E2E Holder/O=E2E CA" 2>/dev/null || fail "openssl made no certificate"
    "$p11sim" put "$scenario" 1 --certificate /tmp/e2e.crt --key /tmp/e2e.key || fail "objects not stored"
    start "$module_dir"
    wait_for_window || fail "no main window"
    xdotool search --name '^Keyvane PKI Manager\(Admin\)$' windowfocus --sync || fail "main window not focused"
    # The token's "Data management" item, into the object tree, its certificate, View.
    xdotool key --delay 200 Home Down Right Down Tab Down Tab Tab space
    for _ in $(seq 600); do
      xwininfo -root -tree | grep -q '"Certificate": ("tokradmin"' && break
      sleep 0.1
    done
    xwininfo -root -tree | grep -q '"Certificate": ("tokradmin"' || fail "no attribute viewer for the certificate"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
exit 0

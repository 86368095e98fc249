#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# One end-to-end case of the real tokradmin binary, run inside a private mount namespace
# (unshare -m) with fresh tmpfs on /tmp and /usr/local/vxsrv, on the X server that the
# test program running it started for itself alone (DISPLAY and XAUTHORITY).
# usage: tokradmin_e2e.sh CASE TOKRADMIN CLOSE_WINDOW MODULE_DIR NOAUX_DIR INITFAIL_DIR P11SIM_TOOL
#                         [OWN_MODULE_DIR USBSIM_LIBRARY TKR9K_SIM]
# MODULE_DIR, NOAUX_DIR and INITFAIL_DIR hold builds of the stand-in module; OWN_MODULE_DIR
# the project's own module, which the case own-module runs over virtual tokens.
# Exit status 0 when the case holds; the reason of a failure on stderr.
set -uo pipefail
case_name=$1 tokradmin=$2 close_window=$3 module_dir=$4 noaux_dir=$5 initfail_dir=$6 p11sim=$7
own_module_dir=${8:-} usbsim=${9:-} tkr9ksim=${10:-}

# Fresh tmpfs on /tmp, keeping visible the folders of this run that live under /tmp
# (a checkout or build tree there, the X cookie): they are bound into the new tmpfs before
# it replaces /tmp. The staging mount sits inside the private /usr/local/vxsrv tmpfs.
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

[[ -n "${DISPLAY:-}" ]] || { echo "FAIL: no X server: DISPLAY is not set" >&2; exit 1; }
mkdir -p /usr/local/vxsrv && mount -t tmpfs tmpfs /usr/local/vxsrv || exit 77
fresh_tmp "$@" ${XAUTHORITY:+"$XAUTHORITY"} || exit 77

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
# The user's own settings folder, which is read before the fixed file once it exists.
export XDG_CONFIG_HOME=/tmp/config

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

# Runs a condition (a command) every tenth of a second until it holds; gives up after
# $1 tenths (600: generous for the sanitizer build on a loaded machine).
poll_until() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Whether a window whose line in the window list contains $1 is shown.
window_listed() {
  xwininfo -root -tree 2>/dev/null | grep -qF "$1"
}

main_window_shown_or_ended() {
  window_listed "\"$title\"" || ! kill -0 "$pid" 2>/dev/null
}

# Waits until the main window exists; fails at once when tokradmin ends without one.
wait_for_window() {
  poll_until 600 main_window_shown_or_ended && window_listed "\"$title\""
}

process_ended() {
  ! kill -0 "$1" 2>/dev/null
}

# Waits for process $1 to end and sets status; kills it when it does not.
wait_for_exit() {
  poll_until 600 process_ended "$1" || { kill -9 "$1"; return 1; }
  wait "$1"
  status=$?
}

# Whether a top-level window titled $1 is shown (with $2 = gone: whether none is).
title_state_is() {
  local windows
  # A window list taken while windows come and go can fail; it proves nothing then.
  windows=$(xwininfo -root -tree 2>/dev/null) || return 1
  if grep -qF "\"$1\"" <<< "$windows"; then
    [[ "$2" != gone ]]
  else
    [[ "$2" == gone ]]
  fi
}

# Waits ($3 tenths of a second, default 600) until a top-level window titled $1 is shown
# (or, with "gone", until none is).
wait_for_title() {
  poll_until "${3:-600}" title_state_is "$1" "${2:-}"
}

# The top row (in pixels) of the slot tree's highlighted item: the first row of the
# window's left 240 pixels whose mean colour is clearly saturated (the selection colour;
# text, the grey icons and the white background are not).
selected_tree_row() {
  import -window "$1" png:- | convert - -crop 240x400+0+0 +repage -colorspace HSL -channel G -separate \
      -scale '1x400!' -depth 8 txt:- | awk -F'[,:() ]+' 'NR > 1 && $4 > 40 { print $2; exit }'
}

# Prints the highlighted row of window $1 when it lies below pixel row $2.
selection_below() {
  local row
  row=$(selected_tree_row "$1")
  [[ -n "$row" && "$row" -gt "$2" ]] && echo "$row"
}

# Waits until the slot tree of window $1 highlights a row below pixel row $2 and prints it.
wait_for_selection_below() {
  poll_until 600 selection_below "$1" "$2"
}

caption_count_is() {
  [[ $(xwininfo -root -tree 2>/dev/null | grep -cF "\"$title\"") -eq $1 ]]
}

# Waits until exactly $1 top-level windows carry the program's caption (the main window,
# plus one for a message box).
wait_for_caption_count() {
  poll_until 600 caption_count_is "$1"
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

# Logs in as a user would, keyboard only: the token's item in the tree, Operation > Login,
# the PIN, Enter. Waits until the login moved the selection to the token's "Data
# management" child, one row below the token. Sets main (the main window).
log_in_with_keys() {
  main=$(xdotool search --name "^${title//[()]/.}\$" | head -1)
  [[ -n "$main" ]] || fail "main window not found by xdotool"
  xdotool windowfocus --sync "$main" || fail "cannot focus the main window"
  local root_row token_row data_row
  xdotool key Home
  root_row=$(wait_for_selection_below "$main" -1) || fail "no selected item in the slot tree"
  xdotool key Down
  token_row=$(wait_for_selection_below "$main" "$root_row") || fail "Down did not select the token item"
  xdotool key alt+o l
  wait_for_title "Token Login" || fail "Operation > Login opened no login dialog"
  xdotool type --delay 50 1234
  xdotool key Return
  wait_for_title "Token Login" gone || fail "Enter did not end the login dialog"
  data_row=$(wait_for_selection_below "$main" "$token_row") ||
      fail "selection did not move below the token item (token at $token_row)"
}

# A ready token "E2E Token" in slot 1 (user PIN 1234), without objects.
create_token() {
  printf '12345678\n1234\n' | "$p11sim" create "$scenario" --slots 1 --first-slot 1 --label "E2E Token" >/dev/null ||
    fail "no scenario"
}

# A self-signed RSA-2048 certificate with its key in /tmp/e2e.crt and /tmp/e2e.key.
make_certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout /tmp/e2e.key -out /tmp/e2e.crt -days 30 \
    -subj "/CN=E2E Holder/O=E2E CA" 2>/dev/null || fail "openssl made no certificate"
}

# The classes (CKA_CLASS values) of the token's objects as the scenario file stores them.
stored_classes() {
  grep '^0x0 = ' "$scenario" | sort | tr '\n' ' '
}

stored_classes_are() {
  [[ "$(stored_classes)" == "$1" ]]
}

# The stand-in's file line of a CKA_CLASS value $1 (below 256): a CK_ULONG in the machine's
# bytes, as wide as a C long.
class_line() {
  printf '0x0 = %02x%0*d ' "$1" $(($(getconf LONG_BIT) / 4 - 2)) 0
}

# The token locks of the virtual tokens on bus $1 (System V semaphores keyed by the CRC-32
# of "<device>:<bus>") outlive the private namespace: removed when the case ends.
remove_token_locks() {
  local name key
  for name in "003:$1" "004:$1"; do
    key=$(python3 -c 'import sys, zlib; print(hex(zlib.crc32(sys.argv[1].encode())))' "$name") &&
      ipcrm -S "$key" 2>/dev/null
  done
  return 0
}

case "$case_name" in
  own-module)
    # The project's own module over two virtual tokens on the virtual USB bus, preloaded
    # in front of libusb for tokradmin alone.
    bus=e2e$$
    trap 'remove_token_locks "$bus"' EXIT
    "$tkr9ksim" create /tmp/alice.state --label "E2E Alice" >/dev/null || fail "no virtual token"
    "$tkr9ksim" create /tmp/bob.state --label "E2E Bob" >/dev/null || fail "no virtual token"
    printf 'token %s 003 /tmp/alice.state\ntoken %s 004 /tmp/bob.state\n' "$bus" "$bus" > /tmp/buses
    USBSIM_BUS_FILE=/tmp/buses LD_PRELOAD=$usbsim \
      ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 start "$own_module_dir"
    wait_for_window || fail "no main window over the module"
    log_in_with_keys
    "$tkr9ksim" remove /tmp/bob.state || fail "the token stayed plugged in"
    "$close_window" "$title" || fail "main window not found after the token left"
    wait_for_exit "$pid" || fail "tokradmin did not end on close"
    [[ $status -eq 1 ]] || fail "exit status $status"
    ;;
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
    poll_until 600 window_listed "$box" || fail "no message box for the second instance"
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
  login-keystrokes)
    # A ready token in slot 1: user PIN 1234, SO PIN 12345678.
    cat > "$scenario" <<'SCN'
[slot 1]
description = E2E Reader
token_present = 1
[token 1]
label = E2E Token
initialized = 1
pin_length = 4 16
so_pin = pbkdf2-sha256$2048$4d708e40b59f03c9a615e4a5a52a361e$5c42f1f35920d0521931019d054e3ac39a227001fbe1dcf80684b2005bd0ca55
so_tries = 10 10
user_pin = pbkdf2-sha256$2048$345e4356fd5225d96f09756d296cab2f$9755517b3040ae4473e79a08281bcc269cc361852778185fe8afd5f10472761b
user_tries = 6 6
SCN
    start "$module_dir"
    wait_for_window || fail "no main window"
    log_in_with_keys
    [[ $(xwininfo -root -tree | grep -cF "\"$title\"") -eq 1 ]] || fail "a message box appeared"
    "$p11sim" send "$scenario" state | grep -q "login user" || fail "the user is not logged in"
    ;;
  data-view)
    create_token
    make_certificate
    "$p11sim" put "$scenario" 1 --certificate /tmp/e2e.crt --key /tmp/e2e.key || fail "objects not stored"
    start "$module_dir"
    wait_for_window || fail "no main window"
    log_in_with_keys
    # Into the object tree, its certificate, past Import and Export to View.
    xdotool key --delay 200 Tab Down Tab Tab Tab space
    wait_for_title "Certificate" || fail "no attribute viewer for the certificate"
    ;;
  import-p12)
    create_token
    make_certificate
    openssl pkcs12 -export -inkey /tmp/e2e.key -in /tmp/e2e.crt -name "E2E Holder" -passout pass:e2e-secret \
      -out /tmp/e2e.p12 || fail "openssl made no PKCS#12 file"
    start "$module_dir"
    wait_for_window || fail "no main window"
    log_in_with_keys
    # Past the empty object tree to Import; the dialog opens with its browse button focused.
    xdotool key --delay 200 Tab Tab space
    wait_for_title "Import Certificate" || fail "Import opened no import dialog"
    xdotool key space
    wait_for_title "Select your certificate file" || fail "the browse button opened no file chooser"
    chooser=$(xdotool search --sync --name '^Select your certificate file$' | head -1)
    xdotool windowfocus --sync "$chooser" || fail "cannot focus the file chooser"
    # A typed "/" opens the chooser's location field; the first Enter may only close its
    # completion list.
    xdotool type --delay 50 /tmp/e2e.p12
    for _ in 1 2 3; do
      xdotool key Return
      wait_for_title "Select your certificate file" gone 50 && break
    done
    xwininfo -root -tree | grep -qF '"Select your certificate file"' && fail "the file chooser stayed open"
    # Without a window manager the focus falls back to the window under the pointer, so
    # give it back to the import dialog as a window manager would.
    import_dialog=$(xdotool search --name '^Import Certificate$' | head -1)
    xdotool windowfocus --sync "$import_dialog" || fail "cannot focus the import dialog"
    # A wrong password first: its message, the dialog still open with the field cleared.
    xdotool key --delay 200 Tab
    xdotool type --delay 50 wrong
    xdotool key Return
    wait_for_caption_count 2 || fail "no message for a wrong password"
    xdotool key Return
    wait_for_caption_count 1 || :  # the import dialog check below tells what went wrong
    xwininfo -root -tree | grep -qF '"Import Certificate"' || fail "a wrong password ended the import dialog"
    [[ -z "$(stored_classes)" ]] || fail "a wrong password stored objects: $(stored_classes)"
    xdotool type --delay 50 e2e-secret
    xdotool key Return
    wait_for_title "Import Certificate" gone || fail "the import dialog stayed open"
    [[ $(xwininfo -root -tree | grep -cF "\"$title\"") -eq 1 ]] || fail "a message box appeared"
    expected="$(class_line 1)$(class_line 2)$(class_line 3)"
    poll_until 100 stored_classes_are "$expected" ||
        fail "the token holds classes '$(stored_classes)', expected certificate, public and private key"
    ;;
  normal-user-language)
    # The fixed folder as a normal user finds it: there, with the language files, but not
    # writable (mounted read-only, which holds for root too). The chosen language is kept
    # in the user's own settings file and used at the next start.
    lang=$(dirname "$(readlink -f "$0")")/../../../manager/lang
    mkdir -p /usr/local/vxsrv/lang && cp "$lang/tokradmin_1033.lng" /usr/local/vxsrv/lang/ || fail "no language files"
    # A display name that xdotool can type.
    sed 's/^Language=.*/Language=Chinese/' "$lang/tokradmin_2052.lng" > /usr/local/vxsrv/lang/tokradmin_2052.lng
    mount -o remount,ro /usr/local/vxsrv || exit 77
    start "$module_dir"
    wait_for_window || fail "no main window"
    [[ ! -e $settings ]] || fail "a settings file appeared in the read-only folder"
    main=$(xdotool search --name "^${title//[()]/.}\$" | head -1)
    xdotool windowfocus --sync "$main" || fail "cannot focus the main window"
    xdotool key alt+f s
    wait_for_title "Select Language" || fail "File > Select Language opened no dialog"
    # Without a window manager the new dialog gets the focus only when given it.
    dialog=$(xdotool search --name '^Select Language$' | head -1)
    xdotool windowfocus --sync "$dialog" || fail "cannot focus the language dialog"
    xdotool key ctrl+a
    xdotool type --delay 50 Chinese
    # Past the combo box's drop-down button to OK.
    xdotool key --delay 200 Tab Tab space
    wait_for_caption_count 2 || fail "no message for the new language"
    xdotool key Return
    wait_for_caption_count 1 || fail "the message stayed open"
    user_settings=$(od -An -tx1 /tmp/config/tokradmin/KeyvaneMgr.cfg | tr -d ' \n')
    [[ "$user_settings" == 0000000004080000 ]] || fail "the user's settings file holds '$user_settings'"
    "$close_window" "$title" || fail "main window not found"
    wait_for_exit "$pid" || fail "tokradmin did not end on close"
    start "$module_dir"
    wait_for_title "Keyvane PKI 管理器(管理员)" || fail "the chosen language was not used after the restart"
    kill "$pid"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
exit 0

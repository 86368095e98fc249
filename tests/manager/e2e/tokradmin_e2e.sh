#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# One end-to-end case of the real tokradmin binary, run inside a private mount namespace
# (unshare -m) with fresh tmpfs on /tmp and /usr/local/vxsrv, on the X server that the
# test program running it started for itself alone (DISPLAY and XAUTHORITY).
# usage: tokradmin_e2e.sh CASE MODULE TOKRADMIN CLOSE_WINDOW MODULE_DIR NOAUX_DIR INITFAIL_DIR P11SIM_TOOL
#                         OWN_MODULE_DIR USBSIM_LIBRARY TKR9K_SIM P11_OBJECTS
# MODULE is the module the case runs tokradmin on: "stand-in" (MODULE_DIR; NOAUX_DIR and
# INITFAIL_DIR hold its variants) or "own", the project's own module of OWN_MODULE_DIR over
# virtual tokens on a virtual USB bus, preloaded in front of libusb for tokradmin and the
# case's tools alone. Only the cases that need no scripted fault of the stand-in run on both.
# Exit status 0 when the case holds; the reason of a failure on stderr.
set -uo pipefail
case_name=$1 module=$2 tokradmin=$3 close_window=$4 module_dir=$5 noaux_dir=$6 initfail_dir=$7 p11sim=$8
own_module_dir=$9 usbsim=${10} tkr9ksim=${11} p11objects=${12}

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

# Starts tokradmin with the given module directory and the options that follow it; sets pid.
start() {
  local dir=$1
  shift
  LD_LIBRARY_PATH=$dir "$tokradmin" "$@" 2>/tmp/stderr.txt &
  pid=$!
}

# Runs a command with the virtual USB bus of the case's tokens in front of libusb.
with_bus() {
  USBSIM_BUS_FILE=/tmp/buses LD_PRELOAD=$usbsim ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 "$@"
}

# Starts tokradmin on the case's module; sets pid.
start_on_module() {
  if [[ $module == own ]]; then
    with_bus start "$own_module_dir"
  else
    start "$module_dir"
  fi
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

selection_at() {
  [[ "$(selected_tree_row "$1")" == "$2" ]]
}

# Gives the focus to the dialog titled $1, as a window manager would give it to a new one.
focus_dialog() {
  local dialog
  dialog=$(xdotool search --name "^$1\$" | head -1)
  xdotool windowfocus --sync "$dialog" || fail "cannot focus the dialog '$1'"
}

# Presses Enter in the message box that the last action opened over the main window.
confirm_message() {
  wait_for_caption_count 2 || fail "no message after $1"
  xdotool key Return
  wait_for_caption_count 1 || fail "the message after $1 stayed open"
}

caption_count_is() {
  [[ $(xwininfo -root -tree 2>/dev/null | grep -cF "\"$title\"") -eq $1 ]]
}

# Waits until exactly $1 top-level windows carry the program's caption (the main window,
# plus one for a message box).
wait_for_caption_count() {
  poll_until 600 caption_count_is "$1"
}

# Runs tokradmin with a module directory (and the options after the pattern) that must make
# start-up end without a window, with one line on standard error that matches the extended
# regular expression $2.
expect_start_failure() {
  local dir=$1 pattern=$2
  shift 2
  start "$dir" "$@"
  wait_for_exit "$pid" || fail "tokradmin kept running with module dir $dir"
  [[ $status -ne 0 ]] || fail "start-up failure ended with status 0"
  xwininfo -root -tree | grep -q "\"$title\"" && fail "a main window appeared"
  grep -q "Already running" /tmp/stderr.txt && fail "unexpected message"
  [[ $(grep -c '^tokradmin: ' /tmp/stderr.txt) -eq 1 ]] || fail "not one line of tokradmin on standard error"
  grep -qE "^tokradmin: $pattern\$" /tmp/stderr.txt || fail "standard error does not say: $pattern"
  return 0
}

# The options that need no display, with DISPLAY unset: each one's output and status.
options_without_display() {
  local out status
  out=$(env -u DISPLAY -u XAUTHORITY "$tokradmin" --help 2>/tmp/stderr.txt) || fail "--help ended with $?"
  grep -q -- '--list-modules' <<< "$out" || fail "--help printed '$out'"
  out=$(env -u DISPLAY -u XAUTHORITY "$tokradmin" --version 2>/tmp/stderr.txt) || fail "--version ended with $?"
  [[ "$out" =~ ^tokradmin\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed '$out'"
  env -u DISPLAY -u XAUTHORITY "$tokradmin" --bogus >/tmp/stdout.txt 2>/tmp/stderr.txt
  status=$?
  [[ $status -eq 2 ]] || fail "an unknown option ended with $status"
  [[ ! -s /tmp/stdout.txt && "$(head -1 /tmp/stderr.txt)" == "tokradmin: unknown option '--bogus'" ]] ||
      fail "an unknown option printed '$(cat /tmp/stdout.txt /tmp/stderr.txt)'"
  grep -q '^usage: tokradmin' /tmp/stderr.txt || fail "no usage after an unknown option"
}

# p11-kit's registry of this namespace alone: the stand-in registered as "standin" in its
# system folders that exist (a user's own folder counts for no root), laid over the machine's.
register_stand_in() {
  local folder
  mkdir -p /tmp/modules && printf 'module: %s/libtkrvx_p11.so\n' "$module_dir" > /tmp/modules/standin.module
  for folder in "$(pkg-config --variable p11_module_configs p11-kit-1)" \
                "$(pkg-config --variable p11_system_config_modules p11-kit-1)"; do
    [[ -n "$folder" && -d "$folder" ]] || continue
    mount --bind /tmp/modules "$folder" || exit 77
  done
}

# Logs in as a user would, keyboard only: the token's item in the tree, Operation > Login,
# the PIN, Enter. Waits until the login moved the selection to the token's "Data
# management" child, one row below the token. Sets main (the main window) and token_row
# (the token item's row).
log_in_with_keys() {
  main=$(xdotool search --name "^${title//[()]/.}\$" | head -1)
  [[ -n "$main" ]] || fail "main window not found by xdotool"
  xdotool windowfocus --sync "$main" || fail "cannot focus the main window"
  local root_row data_row
  xdotool key Home
  root_row=$(wait_for_selection_below "$main" -1) || fail "no selected item in the slot tree"
  token_row=$root_row
  # The token's item is the first one below the root, or the item $1 (default 1) below it.
  for _ in $(seq "${1:-1}"); do
    xdotool key Down
    token_row=$(wait_for_selection_below "$main" "$token_row") || fail "Down did not select the token item"
  done
  xdotool key alt+o l
  wait_for_title "Token Login" || fail "Operation > Login opened no login dialog"
  xdotool type --delay 50 1234
  xdotool key Return
  wait_for_title "Token Login" gone || fail "Enter did not end the login dialog"
  data_row=$(wait_for_selection_below "$main" "$token_row") ||
      fail "selection did not move below the token item (token at $token_row)"
}

# A ready token "E2E Token" in slot 1 (user PIN 1234, SO PIN 12345678), without objects.
create_token() {
  if [[ $module == own ]]; then
    "$tkr9ksim" create /tmp/token.state --label "E2E Token" >/dev/null || fail "no virtual token"
    printf 'token %s 003 /tmp/token.state\n' "$bus" > /tmp/buses
  else
    printf '12345678\n1234\n' | "$p11sim" create "$scenario" --slots 1 --first-slot 1 --label "E2E Token" >/dev/null ||
      fail "no scenario"
  fi
}

# Puts the objects of the put options ("p11sim put") on the token of slot 1.
put_objects() {
  if [[ $module == own ]]; then
    echo 1234 | with_bus "$p11objects" "$own_module_dir/libtkrvx_p11.so" 1 put "$@"
  else
    "$p11sim" put "$scenario" 1 "$@"
  fi
}

# Whether the user is logged in to the token of slot 1.
user_logged_in() {
  if [[ $module == own ]]; then
    # VERIFY without data asks the card for the user PIN's verified state and costs no try.
    [[ "$("$tkr9ksim" apdu /tmp/token.state 00200000)" == 9000 ]]
  else
    "$p11sim" send "$scenario" state | grep -q "login user"
  fi
}

# A self-signed RSA-2048 certificate with its key in /tmp/e2e.crt and /tmp/e2e.key.
make_certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout /tmp/e2e.key -out /tmp/e2e.crt -days 30 \
    -subj "/CN=E2E Holder/O=E2E CA" 2>/dev/null || fail "openssl made no certificate"
}

# /tmp/e2e.p12 from a new certificate and key (make_certificate), protected with e2e-secret.
make_pkcs12() {
  make_certificate
  openssl pkcs12 -export -inkey /tmp/e2e.key -in /tmp/e2e.crt -name "E2E Holder" -passout pass:e2e-secret \
    -out /tmp/e2e.p12 || fail "openssl made no PKCS#12 file"
}

# The key of the imported .p12 signs on the token, and openssl checks the signature with the
# certificate.
imported_key_signs() {
  printf 'Signed after the import.\n' > /tmp/message.txt
  echo 1234 | token_objects sign /tmp/message.txt /tmp/message.sig || fail "the imported key did not sign"
  openssl x509 -in /tmp/e2e.crt -pubkey -noout > /tmp/e2e.pub || fail "no public key from the certificate"
  openssl dgst -sha256 -verify /tmp/e2e.pub -signature /tmp/message.sig /tmp/message.txt >/dev/null ||
    fail "the imported key's signature does not verify"
}

# Imports /tmp/e2e.p12 (password e2e-secret, made by make_pkcs12) as a user would, keyboard
# only, from the data management of the logged-in token: Import, the file chooser, first a
# wrong password and then the right one. Checks that the token then holds the key pair and
# its certificate.
import_p12_with_keys() {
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
  [[ -z "$(stored_classes public)" ]] || fail "a wrong password stored objects: $(stored_classes public)"
  xdotool type --delay 50 e2e-secret
  xdotool key Return
  wait_for_title "Import Certificate" gone || fail "the import dialog stayed open"
  [[ $(xwininfo -root -tree | grep -cF "\"$title\"") -eq 1 ]] || fail "a message box appeared"
  poll_until 100 stored_classes_are "1 2 3 " ||
      fail "the token holds classes '$(stored_classes)', expected certificate, public and private key"
}

# The token's label as the module reports it.
token_label_is() {
  if [[ $module == own ]]; then
    [[ "$(with_bus "$p11objects" "$own_module_dir/libtkrvx_p11.so" 1 label </dev/null)" == "$1" ]]
  else
    "$p11sim" send "$scenario" state | grep -qF "token '$1'"
  fi
}

# Whether the user PIN is $1 now. The own module's token is asked with a login of this
# process, which ends tokradmin's on the card; the stand-in keeps a salted digest, so there
# the digest saved at the start ($2) must have changed.
user_pin_changed_to() {
  if [[ $module == own ]]; then
    echo "$1" | with_bus "$p11objects" "$own_module_dir/libtkrvx_p11.so" 1 classes >/dev/null
  else
    [[ "$(grep '^user_pin' "$scenario")" != "$2" ]]
  fi
}

# Runs p11-objects on the token of a case that goes through a real module: SoftHSM's token
# (softhsm_slot set), else the own module's in slot 1. The PIN, if any, on standard input.
token_objects() {
  if [[ -n ${softhsm_slot:-} ]]; then
    "$p11objects" "$softhsm" "$softhsm_slot" "$@"
  else
    with_bus "$p11objects" "$own_module_dir/libtkrvx_p11.so" 1 "$@"
  fi
}

# The classes (CKA_CLASS numbers) of the token's objects, sorted, each followed by a blank.
# The stand-in's scenario file lists every object, its class a CK_ULONG in the machine's
# byte order, whose first (least significant) byte holds every class of a token object. The own module's token is asked
# through the module; with "public" without a login, since this process's login would end
# tokradmin's on the card, which keeps one verified state for every process.
stored_classes() {
  if [[ $module == own || -n ${softhsm_slot:-} ]]; then
    local pin=1234
    [[ ${1:-} == public ]] && pin=
    printf '%s' "${pin:+$pin$'\n'}" | token_objects classes | tr '\n' ' '
  else
    grep '^0x0 = ' "$scenario" | sed 's/^0x0 = \(..\).*/\1/' | while read -r byte; do echo $((16#$byte)); done |
      sort -n | tr '\n' ' '
  fi
}

stored_classes_are() {
  [[ "$(stored_classes)" == "$1" ]]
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

# The bus of the own module's virtual tokens, unique to the case.
if [[ $module == own ]]; then
  bus=e2e$$
  trap 'remove_token_locks "$bus"' EXIT
fi

case "$module:$case_name" in
  own:own-module)
    # Two virtual tokens; the one not shown is pulled out while the user is logged in.
    "$tkr9ksim" create /tmp/alice.state --label "E2E Alice" >/dev/null || fail "no virtual token"
    "$tkr9ksim" create /tmp/bob.state --label "E2E Bob" >/dev/null || fail "no virtual token"
    printf 'token %s 003 /tmp/alice.state\ntoken %s 004 /tmp/bob.state\n' "$bus" "$bus" > /tmp/buses
    start_on_module
    wait_for_window || fail "no main window over the module"
    log_in_with_keys
    "$tkr9ksim" remove /tmp/bob.state || fail "the token stayed plugged in"
    "$close_window" "$title" || fail "main window not found after the token left"
    wait_for_exit "$pid" || fail "tokradmin did not end on close"
    [[ $status -eq 1 ]] || fail "exit status $status"
    ;;
  stand-in:lock-file)
    start "$module_dir"
    wait_for_window || fail "no main window"
    [[ "$(cat $lock)" == "$pid" ]] || fail "lock file holds '$(cat $lock)', expected $pid"
    [[ "$(stat -c %a $lock)" == 666 ]] || fail "lock file mode $(stat -c %a $lock)"
    [[ "$(od -An -tx1 -N8 $settings | tr -d ' \n')" == 0000000009040000 ]] || fail "settings $(od -An -tx1 $settings)"
    ;;
  stand-in:second-instance)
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
    grep -qx "tokradmin: another instance holds the single-instance lock $lock" /tmp/stderr.txt ||
        fail "the second instance did not say why it ends"
    kill "$second"
    [[ "$(cat $lock)" == "$first" ]] || fail "lock file changed to '$(cat $lock)'"
    kill -0 "$first" || fail "first instance ended"
    ;;
  stand-in:stale-lock)
    printf '999999\n' > $lock
    start "$module_dir"
    wait_for_window || fail "a stale lock file blocked the start"
    [[ "$(cat $lock)" == "$pid" ]] || fail "lock file holds '$(cat $lock)'"
    ;;
  stand-in:close-exits-1)
    start "$module_dir"
    wait_for_window || fail "no main window"
    "$close_window" "$title" || fail "main window not found"
    wait_for_exit "$pid" || fail "tokradmin did not end on close"
    [[ $status -eq 1 ]] || fail "exit status $status"
    ;;
  stand-in:no-module)
    expect_start_failure /nonexistent \
        'cannot load the PKCS#11 module libtkrvx_p11.so: libtkrvx_p11.so: cannot open shared object file: No such file or directory'
    expect_start_failure /nonexistent 'cannot load the PKCS#11 module /nonexistent/module.so: .*' \
        --module /nonexistent/module.so
    ;;
  stand-in:no-extension-table)
    expect_start_failure "$noaux_dir" \
        'the PKCS#11 module libtkrvx_p11.so has no extension table \(E_GetAuxFunctionList\); choose it with --module to use it without one'
    ;;
  stand-in:initialize-fails)
    expect_start_failure "$initfail_dir" 'C_Initialize of the PKCS#11 module libtkrvx_p11.so failed: CKR_DEVICE_ERROR'
    ;;
  stand-in:options-without-display)
    options_without_display
    ;;
  stand-in:module-by-name)
    # The stand-in without its table, chosen by its registration's name.
    register_stand_in
    out=$(env -u DISPLAY "$tokradmin" --list-modules) || fail "--list-modules ended with $?"
    [[ "$out" == "standin"$'\t'"$module_dir/libtkrvx_p11.so" ]] || fail "--list-modules printed '$out'"
    printf 'module: %s/libtkrvx_p11.so\n' "$noaux_dir" > /tmp/modules/standin.module
    create_token
    start /nonexistent --module standin
    wait_for_window || fail "no main window over the module chosen by name"
    log_in_with_keys
    user_logged_in || fail "the user is not logged in"
    ;;
  stand-in:softhsm)
    # SoftHSMv2 with a token made by its own tool in a configuration of the case; its free
    # slot (slot 1) comes before the token's, whose id SoftHSM derives from the serial number.
    softhsm=/usr/lib/softhsm/libsofthsm2.so
    [[ -e $softhsm ]] || { echo "$softhsm is missing (Debian package softhsm2)" >&2; exit 78; }
    mkdir -p /tmp/softhsm/tokens
    printf 'directories.tokendir = /tmp/softhsm/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' \
        > /tmp/softhsm/softhsm2.conf
    export SOFTHSM2_CONF=/tmp/softhsm/softhsm2.conf
    made=$(softhsm2-util --init-token --free --label "E2E Token" --so-pin 12345678 --pin 1234) ||
        fail "softhsm2-util made no token"
    softhsm_slot=$(sed -n 's/.*reassigned to slot \([0-9]*\).*/\1/p' <<< "$made")
    [[ -n $softhsm_slot ]] || fail "softhsm2-util did not say the token's slot: $made"
    make_pkcs12
    start /nonexistent --module "$softhsm"
    wait_for_window || fail "no main window over SoftHSM"
    log_in_with_keys 2
    [[ $(xwininfo -root -tree | grep -cF "\"$title\"") -eq 1 ]] || fail "a message box appeared"
    # The key templates leave out what SoftHSM, true to the standard, sets itself.
    import_p12_with_keys
    imported_key_signs
    "$close_window" "$title" || fail "main window not found"
    wait_for_exit "$pid" || fail "tokradmin did not end on close"
    [[ $status -eq 1 ]] || fail "exit status $status"
    ;;
  stand-in:opensc-without-reader)
    # OpenSC's module with no reader (no PC/SC service in this namespace): a module
    # without slots, shown as such.
    opensc=/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so
    [[ -e $opensc ]] || { echo "$opensc is missing (Debian package opensc-pkcs11)" >&2; exit 78; }
    start /nonexistent --module "$opensc"
    wait_for_window || fail "no main window over OpenSC without a reader"
    kill -0 "$pid" || fail "tokradmin ended"
    kill "$pid"
    ;;
  *:login-keystrokes)
    create_token
    start_on_module
    wait_for_window || fail "no main window"
    log_in_with_keys
    [[ $(xwininfo -root -tree | grep -cF "\"$title\"") -eq 1 ]] || fail "a message box appeared"
    user_logged_in || fail "the user is not logged in"
    ;;
  *:token-operations)
    # Renaming the token and a new user PIN from the keyboard, through the Operation menu of
    # the token item, as a logged-in user does.
    create_token
    initial_pin=$(grep '^user_pin' "$scenario" 2>/dev/null)
    start_on_module
    wait_for_window || fail "no main window"
    log_in_with_keys
    xdotool key Up
    poll_until 600 selection_at "$main" "$token_row" || fail "Up did not select the token item again"
    xdotool key alt+o n
    wait_for_title "Change Token Name" || fail "Operation > Change Token Name opened no dialog"
    focus_dialog "Change Token Name"
    xdotool key ctrl+a
    xdotool type --delay 50 "E2E Renamed"
    xdotool key Return
    # The dialog's window lives on behind the message until the message is confirmed.
    confirm_message "the renaming"
    wait_for_title "Change Token Name" gone || fail "the renaming dialog stayed open"
    poll_until 100 token_label_is "E2E Renamed" || fail "the token did not take the new name"
    xdotool windowfocus --sync "$main" || fail "cannot focus the main window"
    xdotool key alt+o p
    wait_for_title "Change User PIN" || fail "Operation > Change User Pin opened no dialog"
    focus_dialog "Change User PIN"
    xdotool type --delay 50 1234
    xdotool key Tab
    xdotool type --delay 50 24680
    xdotool key Tab
    xdotool type --delay 50 24680
    xdotool key Return
    confirm_message "the PIN change"
    wait_for_title "Change User PIN" gone || fail "the PIN dialog stayed open"
    poll_until 100 user_pin_changed_to 24680 "$initial_pin" || fail "the user PIN did not change"
    ;;
  *:data-view)
    create_token
    make_certificate
    put_objects --certificate /tmp/e2e.crt --key /tmp/e2e.key || fail "objects not stored"
    start_on_module
    wait_for_window || fail "no main window"
    log_in_with_keys
    # Into the object tree, its certificate, past Import and Export to View.
    xdotool key --delay 200 Tab Down Tab Tab Tab space
    wait_for_title "Certificate" || fail "no attribute viewer for the certificate"
    ;;
  *:import-p12)
    create_token
    make_pkcs12
    start_on_module
    wait_for_window || fail "no main window"
    log_in_with_keys
    import_p12_with_keys
    # On the chain the imported key then signs on the card; the stand-in has no private-key
    # operations.
    if [[ $module == own ]]; then imported_key_signs; fi
    ;;
  stand-in:normal-user-language)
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
    fail "no case $case_name on the module $module"
    ;;
esac
exit 0

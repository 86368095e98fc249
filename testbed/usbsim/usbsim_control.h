// SPDX-License-Identifier: Apache-2.0
/*
 * usbsim — a fake libusb 0.1 with virtual Tokra9000 tokens behind it.
 *
 * Test equipment only: never linked into or installed with libtkr9ktsp.so.
 *
 * ---------------------------------------------------------------------------
 * How a test process uses it
 * ---------------------------------------------------------------------------
 * 1. Linking in place of libusb.  CMake target `usbsim` (libusbsim.so) defines
 *    every libusb 0.1 function and the global `usb_busses` with the layouts of
 *    <usb.h>, plus the control functions below.  A test links
 *        target_link_libraries(my_test PRIVATE tkr9ktsp_core usbsim)
 *    and includes "usbsim_control.h" (the target exports its include dir).
 *    Card-level unit tests may link `usbsim_card` (static, C++ only) instead.
 *
 * 2. Preloading in front of the real library.  The unmodified libtkr9ktsp.so
 *    keeps linking the real libusb; run the process with
 *        LD_PRELOAD=<build>/testbed/usbsim/libusbsim.so
 *    and describe the buses with USBSIM_BUS_FILE (below).  In an ASan build the
 *    preloaded library is instrumented too, so also set
 *        ASAN_OPTIONS=verify_asan_link_order=0
 *    (plus whatever ASAN_OPTIONS the run already uses).  Alternatively
 *        LD_LIBRARY_PATH=<build>/testbed/usbsim/loader
 *    lets the loader find the stand-in under the name libusb-0.1.so.4.
 *    tests/testbed/usbsim/preload_check.sh shows a complete run.
 *
 * Environment (read once by the first usb_init() or control call of a process):
 *    USBSIM_BUS_FILE  path of a bus file; re-read by every usb_find_busses(), so
 *                     another process may rewrite it.  Lines (# starts a comment):
 *                        token  <bus dir> <device file> <state file path>
 *                        device <bus dir> <device file> <vendor hex> <product hex>
 *                     Bus and device names are at most 31 characters, without blanks.
 *                     A token line may be given before its state file exists; it
 *                     is listed only once the file exists and the token is inserted.
 *    USBSIM_TRACE     path of the APDU trace file (see Trace).
 *
 * Buses are listed in the order of their first mention, devices on a bus in the
 * order they were attached.  Tokens have the build configuration's vendor id
 * (tkr9k_config::kUsbVendorId) and product id 0x0401.  The library's device
 * name for a token is "<device file>\0<bus dir>" (e.g. "003\0" "001").
 *
 * ---------------------------------------------------------------------------
 * Token state file
 * ---------------------------------------------------------------------------
 * A token is a state file holding everything the card keeps (file tree, keys,
 * PINs and retry counters, OEM id, serial number), its volatile state (current
 * DF/EF, last challenge, pending 61xx data, verified PINs, security
 * environment), the scenario settings and whether it is plugged in.  Every
 * exchange takes an exclusive flock() on the file, loads, runs, saves, so any
 * number of processes may share one token.  The file is line-oriented text
 * (`tkr9k-sim show` prints it readably); treat it as opaque.  An exchange
 * costs about 0.1 ms with 1 KB data areas and about 1.5 ms with 16 KB ones
 * (the whole file is read and written each time).  Claiming and releasing the
 * interface are one such access each, so a library exchange costs three.
 *
 * Removing a token (usbsim_remove_token) marks the state file unplugged: every
 * process's open handles then fail their transfers and the bus scan skips it.
 * Inserting it again powers the card up afresh (volatile state cleared); like a
 * replugged USB device it must be opened again: handles from before stay dead.
 *
 * ---------------------------------------------------------------------------
 * Frame format on the bulk endpoints
 * ---------------------------------------------------------------------------
 * The host writes one frame to endpoint 0x02, then reads the reply from 0x81.
 *   Command frame:  52 36 00 <type> <n hi> <n lo> <n APDU bytes>
 *                   type 02 = command APDU, type 01 = read answer-to-reset (n = 0)
 *   Reply frame:    52 36 00 <type> <L hi> <L lo> <L payload bytes>
 *                   (the first four bytes echo the command frame's and carry no
 *                   meaning for the host)
 *   APDU reply payload: response data, SW1, SW2.
 *   ATR reply payload:  00 <atr length>, the ATR bytes, 90 00 00  (L = atr + 5).
 * A malformed frame (bad magic, unknown type, n not matching the bytes written)
 * gets no reply: the next bulk read fails with -ETIMEDOUT.  A bulk read shorter
 * than the reply returns the first bytes only (the rest is dropped).
 * Writes to an unplugged token, or once "fail_after" is reached, return -ENODEV;
 * a read with no reply pending returns -ETIMEDOUT.
 *
 * Interface 0 must be claimed (usb_claim_interface) before bulk transfers; a
 * write or a read from a handle that does not hold the claim is refused with
 * -EPERM (a reply is fetched only by the handle that still holds the claim
 * of its write).  A
 * claim is exclusive per token across every process sharing its state file: a
 * claim while another open handle holds it fails with -EBUSY (a claim of an
 * ended process counts as released).  Releasing an interface the handle does
 * not hold fails with -EINVAL; usb_close gives up the handle's claim.
 * (Linux usbfs claims on first use with a kernel warning; the stand-in refuses
 * unless the setting auto_claim is 1, so a missing claim shows.)
 *
 * Timeouts: every command has a card time (settings command_ms, keygen_ms,
 * pso_ms).  A bulk read whose timeout is non-zero and shorter than the card
 * time of the pending reply fails with -ETIMEDOUT and the reply is lost (the
 * card still did the work).  Timeout 0 waits without limit.
 *
 * Default ATR (17 bytes; byte 7 = card OS version):
 *     3B 0F 00 00 54 4B 52 <ver> 39 30 30 30 00 01 02 03 04
 *   atr_length 16 drops the last byte, 18 appends 05.
 *
 * ---------------------------------------------------------------------------
 * Trace
 * ---------------------------------------------------------------------------
 * When a trace file is set, each processed frame appends lines (O_APPEND, whole
 * lines, so several processes may share a file):
 *     > <APDU hex>          command APDU received (upper-case hex, no blanks)
 *     < <payload hex>       response payload sent: data then SW1 SW2
 *     > ATR                 answer-to-reset request
 *     < <ATR hex>           the ATR bytes only
 *     ! <reason>            a transfer refused: "removed", "fail_after",
 *                           "malformed <frame hex>", "state <error>",
 *                           "unclaimed", "claimed by another handle",
 *                           "read unclaimed" (a read after the release),
 *                           "timeout <ms> ms, card needs <ms> ms",
 *                           "claim 0 busy", "release 0 not claimed",
 *                           "claimed on first use" (auto_claim: a warning,
 *                           the transfer goes on)
 *     + claim 0             interface 0 claimed
 *     - release 0           interface 0 released ("- release 0 on close"
 *                           when usb_close gave it up)
 *     ~ timeout write <ms> read <ms>
 *                           the timeouts of the write and the read that
 *                           fetched a reply
 * A test that asserts the exact command bytes reads the "> " lines in order.
 *
 * ---------------------------------------------------------------------------
 * Scenario settings (per token, stored in its state file)
 * ---------------------------------------------------------------------------
 *   name              default  meaning
 *   cos_version       0x15     ATR byte 7 (>0x14: cipher commands take up to 240
 *                              data bytes, otherwise 96; larger -> 67 00)
 *   atr_length        17       16, 17 or 18 bytes of ATR
 *   ssf33             1        0: SSF33 commands (00 40 ..) answer 90 90
 *   scb2              1        0: SCB2 commands (00 42 ..) answer 90 90
 *   oem_id            1        0: GET/SET OEM ID answer 6D 00
 *   split_size        256      response data longer than this goes out as the
 *                              first split_size bytes + 61 xx (xx = rest, 00 when
 *                              >= 256); GET RESPONSE 00 C0 00 00 Le delivers the
 *                              rest in Le pieces (Le above what remains: 6C xx,
 *                              xx = what remains, nothing lost).  1..256; data
 *                              > 256 always splits.
 *   fail_after        -1       >= 0: after this many further frames every transfer
 *                              fails (-ENODEV).  Setting it restarts the count.
 *   remove_after      -1       >= 0: after this many further frames the token is
 *                              pulled out, as by usbsim_remove_token (the frame
 *                              fails with -ENODEV, trace "! removed"), and the
 *                              setting returns to -1.  Setting it restarts the
 *                              count (shared with fail_after).
 *   open_access       0        1: PIN-protected operations skip the PIN check
 *   declared_extra    0        hostile: reply header declares L + declared_extra
 *                              payload bytes but sends L
 *   sw6100_forever    0        hostile: every APDU (GET RESPONSE too) answers 61 00
 *                              with no data
 *   atr_reply         0        hostile ATR reply: 0 normal, 1 empty (zero-length
 *                              read), 2 header only (6 bytes, L = 0),
 *                              3 tiny payload (L = 3, so "L - 5" is negative)
 *   pubkey_overlong   0        hostile READ PUBLIC KEY: 1 modulus length field
 *                              exceeds the bytes sent (by 0x40), 2 exponent length
 *                              byte exceeds them (0xF0)
 *   ssf33_keys        0        factory personalisation: bit k (1..16) set means
 *                              the PKI application holds an SSF33 key record id k
 *                              (besides id 0x0A that personalisation appends)
 *   scb2_keys         0        the same for SCB2 key records (none by default)
 *   bare_61           0        1: a response longer than split_size answers the
 *                              bare 61 xx (no data); all of it comes with GET
 *                              RESPONSE
 *   command_ms        0        card time of every command not named below
 *   keygen_ms         60000    card time of GENERATE KEY PAIR (00 46 00 00)
 *   pso_ms            0        card time of PERFORM SECURITY OPERATION (00 2A)
 *   auto_claim        0        1: like Linux usbfs, a transfer on an unclaimed
 *                              interface claims it for the handle (for tests
 *                              that drive the exchange primitives directly)
 *   hold_keygen       0        1: the answer of GENERATE KEY PAIR is held back
 *                              (the host's read waits) until the setting is 0
 *                              again or the token is pulled out: a card busy
 *                              for as long as a test needs; the command's
 *                              trace line is written before
 *
 * ---------------------------------------------------------------------------
 * The virtual card (summary; ISO 7816-4 status words)
 * ---------------------------------------------------------------------------
 * - Protected commands (CLA 84) need a GET CHALLENGE as the immediately
 *   preceding command; the challenge is forgotten after any other command
 *   (69 85 without one).  The MAC (ISO 9797-1 alg. 1 for 8-byte keys, alg. 3
 *   retail MAC for 16-byte keys, padding method 2, IV = challenge, first 4
 *   bytes) covers header with P3 and the data field; bad MAC -> 69 88.
 *   Keys: DELETE/CREATE of the MF and SET OEM ID: transport key (build config
 *   tc); CREATE FILE / APPEND KEY RECORD inside a DF: that DF's key (from its
 *   creation data); WRITE KEY: the maintenance key record (type 83) of the
 *   current DF, data field 3DES-ECB encrypted (Lc byte + data, 80-padded).
 * - CREATE FILE of a DF selects it; of an EF selects it as current EF.
 * - SELECT answers for an EF: fid(2) 01 read-AC write-AC size(2); for a DF:
 *   fid(2) 38 followed by the two size bytes of its creation data.  The last two
 *   bytes are always the size.  Unknown file: 6A 82.
 * - Access: an EF whose read/write condition byte has low nibble 4 (the private
 *   data area, "34") needs the user PIN verified in this power cycle, low nibble
 *   8 the SO PIN (69 82).  Key records are judged the same way by their own
 *   bytes: byte 3 of the record guards its use (PERFORM SECURITY OPERATION with
 *   a private key: user PIN; cipher keys: free), byte 5 changing it (WRITE KEY,
 *   SET KEY COMPONENT, GENERATE KEY PAIR): the user PIN record needs the SO PIN,
 *   RSA private keys and the SSF33 key the user PIN, public keys nothing.
 *   open_access lifts every PIN condition.
 * - READ/UPDATE BINARY with bit 8 of P1 set address a short file identifier,
 *   which no file has (6A 82; 6A 86 when bits 7-6 are not zero): offsets end
 *   at 7FFF.
 * - PIN: VERIFY / CHANGE REFERENCE DATA on 16-byte digests; wrong -> 63 Cx
 *   (x tries left, 63 C0 for the last), blocked -> 69 83; success restores the
 *   tries to the maximum.  GET PIN ERROR COUNTER answers the retry byte
 *   (max << 4 | left).  WRITE KEY type 8B: retry byte, 00, digest.
 *   A verified PIN stays verified (for every process sharing the token) until
 *   a failed verification of it, VERIFY 00 20 FF <ref> without data (ends it,
 *   tries unchanged), a WRITE KEY of its record, or a power-up (insertion).
 *   Selecting files or the application does not end it.  VERIFY 00 20 00
 *   <ref> without data asks and changes nothing: 90 00 while verified,
 *   otherwise 63 Cx (x tries left), 69 83 when blocked.
 * - WRITE KEY to a key record that does not exist -> 6A 88 (personalisation
 *   appends one SSF33 record, id 0x0A; ssf33_keys / scb2_keys add more).
 * - RSA: keys 512..2048 bits; public records least significant byte first;
 *   generation uses OpenSSL with e = 65537.  PSO input/output big-endian,
 *   length must equal the modulus length (67 00), value < n (6A 80).
 * - Stand-in block ciphers (ECB, block by block, no chaining between commands):
 *   SSF33 = AES-128 keyed by the stored 16-byte key; SCB2 = AES-256 keyed by the
 *   stored 32-byte key.  Self test (P1 = P2 = 00, Le 01) answers 00 90 00.
 */
#ifndef USBSIM_CONTROL_H
#define USBSIM_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* All functions return 0 on success and -1 on failure (bad argument, I/O
 * error, unknown setting); usbsim_last_error() then describes the failure. */
const char* usbsim_last_error(void);

/* --- Token state files ---------------------------------------------------- */

enum usbsim_layout {
    USBSIM_BLANK = 0,       /* no master file: only serial, OEM id, transport key */
    USBSIM_PERSONALISED = 1 /* MF, ATR file, PKI application as the library builds it */
};

/* Personalisation choices; a NULL pointer or zero field takes the default. */
struct usbsim_personalisation {
    const char* user_pin;  /* "1234" */
    const char* so_pin;    /* "12345678" */
    uint8_t user_tries;    /* retry byte, 0x33 (max 3, 3 left) */
    uint8_t so_tries;      /* 0x55 */
    uint16_t public_size;  /* 4096: public data area A001 */
    uint16_t private_size; /* 4096: private data area A002 */
    const char* label;     /* "Tokra9000" (stored 00-padded to 32 bytes) */
    const uint8_t* serial; /* 8 bytes; default: random */
    const uint8_t* oem_id; /* 4 bytes; default FF FF FF FF */
};

/* Creates (or overwrites) a state file: a freshly powered, inserted token with
 * default scenario settings.  opts may be NULL. */
int usbsim_state_create(const char* state_path, enum usbsim_layout layout, const struct usbsim_personalisation* opts);

/* Scenario settings by name (table above). */
int usbsim_set_setting(const char* state_path, const char* name, long value);
int usbsim_get_setting(const char* state_path, const char* name, long* value);

/* --- Buses ---------------------------------------------------------------- */

/* Attach a token (its state file) or an unrelated device to a bus of this
 * process.  Names are the bus directory and device file names (e.g. "001",
 * "003").  Attaching to an occupied position replaces the device there. */
int usbsim_attach_token(const char* bus_dir, const char* device_file, const char* state_path);
int usbsim_attach_device(const char* bus_dir, const char* device_file, uint16_t vendor_id, uint16_t product_id);
/* Unplug whatever sits at that position from this process's buses. */
int usbsim_detach(const char* bus_dir, const char* device_file);
/* Forget every attachment of this process (and any USBSIM_BUS_FILE). */
void usbsim_clear_buses(void);
/* Replace this process's attachments with the lines of a bus file. */
int usbsim_load_bus_file(const char* path);

/* Unplug / plug the token of a state file, for every process sharing it. */
int usbsim_remove_token(const char* state_path);
int usbsim_insert_token(const char* state_path);

/* --- Trace ---------------------------------------------------------------- */

/* Append the APDU trace of this process to path; NULL stops tracing. */
int usbsim_set_trace_file(const char* path);

/* --- Direct card access (no framing, no trace, no scenario failures) ------ */

/* Sends one command APDU to the card of a state file and returns the
 * response payload (data + SW1 SW2).  *resp_len: capacity in, length out. */
int usbsim_card_transmit(const char* state_path, const uint8_t* apdu, size_t apdu_len, uint8_t* resp, size_t* resp_len);

/* Retry byte (max << 4 | left) of PIN reference 0 (user) or 1 (SO). */
int usbsim_pin_counter(const char* state_path, unsigned ref, uint8_t* counter);

/* Contents of an elementary file, found by file id anywhere in the tree.
 * *len: capacity in, file size out (also set when the capacity is too small,
 * which then fails). */
int usbsim_read_file(const char* state_path, uint16_t fid, uint8_t* data, size_t* len);

#ifdef __cplusplus
}
#endif

#endif /* USBSIM_CONTROL_H */

#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the seed corpora of the card fuzz targets into tests/fuzz/corpus.

Each seed is a well-behaved conversation for the target's fixed script of calls,
so the fuzzer starts deep inside every parser instead of at the first reply.
Replies follow tests/tsp/device/scripted_usb.h: a length byte and the payload,
or FF, declared length, sent length (16 bits each) and the payload.
Run it again after changing a target's script; the corpora are checked in.
"""
import pathlib

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"
OK = bytes.fromhex("9000")


def atr_rest(version=0x15):
    """The fifteen answer-to-reset bytes after 3B 0F (byte 5 is the version)."""
    return bytes.fromhex("0000544B52") + bytes([version]) + bytes.fromhex("393030300001020304")


def record(payload, declared=None):
    if declared is None and len(payload) < 0xFF:
        return bytes([len(payload)]) + payload
    declared = len(payload) if declared is None else declared
    return b"\xff" + declared.to_bytes(2, "big") + len(payload).to_bytes(2, "big") + payload


def replies(*payloads):
    return b"".join(record(p) for p in payloads)


def public_key(n_len, fill=0x77):
    """READ PUBLIC KEY record (exponent 65537), least significant byte first."""
    return (bytes.fromhex("4503010001") + bytes([0x4E, 0x82]) + n_len.to_bytes(2, "big") +
            bytes([fill]) * (n_len - 1) + b"\xc1" + OK)


def pkcs1_block(n_len, message=b"seed message"):
    """A decrypted PKCS#1 type-2 block as the card returns it, big-endian."""
    padding = n_len - 3 - len(message)
    return b"\x00\x02" + b"\x5a" * padding + b"\x00" + message


def chunks(total, size):
    out = []
    while total > 0:
        out.append(min(total, size))
        total -= size
    return out


def tsp_card():
    label = b"Tokra9000".ljust(32, b"\x00")
    data = []
    data.append(OK)                                                    # SELECT of the application
    data += [OK, bytes.fromhex("A00301101000209000"), label + OK]     # label: application, A003, read
    data += [bytes.fromhex("A001011010100090" "00"), OK]               # open A001: size 0x1000, select
    data += [bytes([n % 256 for n in range(c)]) + OK for c in chunks(600, 224)]
    data.append(OK)                                                    # VERIFY
    data.append(public_key(128))                                       # TSPReadKey
    data += [public_key(128), public_key(128), OK, b"\x33" * 128 + OK]  # TSPSign
    data += [bytes([0x55]) + OK, bytes([0x33]) + OK]                   # PIN counters
    data += [b"\x00" + OK, b"\x00" + OK]                               # self tests
    seeds = {"full": atr_rest() + replies(*data)}
    # Long replies split by the card: the label in two pieces through GET RESPONSE.
    split = list(data)
    split[3] = label[:16] + bytes.fromhex("6110")
    split.insert(4, label[16:] + OK)
    seeds["get_response"] = atr_rest() + replies(*split)
    seeds["old_card"] = atr_rest(0x14) + replies(*data[:7])
    return seeds


def tsp_transport():
    atr = bytes.fromhex("3B0F") + atr_rest()
    atr_reply = bytes([0x00, len(atr)]) + atr + bytes.fromhex("900000")
    key = public_key(256)[:-2]                                         # 265-byte record
    seeds = {}
    # 256 bytes, then 61 09 and the rest.
    whole = [key[:256] + bytes.fromhex("6109"), key[256:] + OK]
    seeds["one_get_response"] = record(atr_reply) + replies(*(whole * 3))
    # 61 00 chains: Le 80 twice, then what remains.
    chain = [key[:8] + bytes.fromhex("6100"), key[8:136] + bytes.fromhex("6100"),
             key[136:264] + bytes.fromhex("6101"), key[264:] + OK]
    seeds["chain"] = record(atr_reply) + replies(*(chain * 3))
    # Headers that promise more than arrives, for the answer-to-reset and a command.
    seeds["atr_declares_more"] = record(atr_reply, declared=len(atr_reply) + 40) + replies(*whole)
    seeds["reply_declares_more"] = (record(atr_reply) + record(key[:100] + OK, declared=600) +
                                    replies(*whole))
    seeds["short_atr"] = record(bytes.fromhex("0000"))
    return seeds


def tsp_crypto(version=0x15, n_len=128):
    blocks = 256 // n_len
    pso = lambda body: [public_key(n_len), public_key(n_len), OK, body + OK]
    data = [OK, public_key(n_len)]                                     # application, modulus length
    for _ in range(blocks):
        data += pso(pkcs1_block(n_len))                                # TSPDecrypt, PKCS#1
    data.append(public_key(n_len))                                     # TSPDecrypt, raw 128 bytes
    for _ in range(128 // n_len):
        data += pso(b"\x44" * n_len)
    data += [OK, OK]                                                   # key generation
    size = 240 if version > 0x14 else 96
    for _ in range(2):                                                 # SSF33 encrypt, SCB2 decrypt
        data += [bytes([0xA5]) * c + OK for c in chunks(496, size)]
    data += [bytes(range(8)) + OK] * 3                                 # 20 random bytes
    data.append(bytes.fromhex("0102030405060708") + OK)                # serial number
    data.append(bytes.fromhex("FFFFFFFF") + OK)                        # OEM id
    return atr_rest(version) + replies(*data)


def usbsim_card():
    """Length-prefixed APDUs for the virtual card; the first byte picks access and split size."""
    def apdus(first, *hexes):
        out = bytes([first])
        for h in hexes:
            b = bytes.fromhex(h)
            out += bytes([len(b)]) + b
        return out
    select_app = "00A4040010A0000000038698070300000000000000"
    return {
        "files": apdus(0x20, select_app, "00A4000002A003", "00B0000020", "00C0000010", "00A4000002A001",
                       "00D6000004DEADBEEF", "00B0000004", "00B0800001"),
        "pins": apdus(0x00, select_app, "80FC040001", "0020000010" + "00" * 16, "80FC040101"),
        "rsa": apdus(0x01, select_app, "002201B8048302012A", "00460000020200", "80E62A0100", "00C0000010",
                     "002241B8078001808302012200", "0084000008"),
        "state": b"\x80tkr9k-sim-state 1\npresent 1\nserial 0102030405060708\noem FFFFFFFF\ntc 0001020304050607\n",
    }


def main():
    targets = {
        "fuzz_tsp_card": tsp_card(),
        "fuzz_tsp_transport": tsp_transport(),
        "fuzz_tsp_crypto": {"two_blocks": tsp_crypto(), "four_blocks": tsp_crypto(n_len=64),
                            "old_card": tsp_crypto(version=0x14), "one_block": tsp_crypto(n_len=256)},
        "fuzz_usbsim_card": usbsim_card(),
    }
    for target, seeds in targets.items():
        folder = CORPUS / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()

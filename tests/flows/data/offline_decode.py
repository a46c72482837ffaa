#!/usr/bin/python3
"""Independent reader of offline images, for the tests.

Usage: offline_decode.py SPEC.json
The expectation file names the files the test dumped (offline flash or image file, the
adapter's settings block and page map) and what the image must hold. Prints
"ok" and exits 0 when everything matches; prints the first mismatch otherwise.
"""
import json
import struct
import sys
import zlib

from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

STAMP = 0x595A534B
BUILD = 8062
MASK = 0x5A
SETTINGS = {0: (512, 0x54, 0x74), 1: (852, 0x1A4, 0x1C4), 2: (1236, 0x324, 0x344)}
# The adapters' private scalars (the adapter firmware's side of the key).
ADAPTER_KEYS = {
    1: 0x153073F3D460FFD72CC66B229ED559DBD0BA15EA090745078D4A00935E4D3EBE,
    2: 0x2AB644D18D200E999E9C1E5BF29EA9248976ACE15BDEF3FA208D74A0D36FD48A,
}


class Mismatch(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Mismatch(what)


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def scramble(seed, data, key):
    if not key:
        return bytes(data)
    out = bytearray(data)
    s = seed
    for n in range(len(out)):
        out[n] ^= (s + key[n % len(key)]) & 0xFF
        s = (s * 13 + 1) & 0xFFFFFFFF
    return bytes(out)


def unscramble_pages(seed, time, data, address, page, key):
    out = bytearray()
    for o in range(0, len(data), page):
        k = ((address + o) // page) % 4
        out += scramble((seed + k + ((time >> (8 * k)) & 0xFF)) & 0xFFFFFFFF, data[o:o + page], key)
    return bytes(out)


def xor_stream(data, key):
    return bytes(b ^ ((13 * p + 1 + key[p % len(key)]) & 0xFF) for p, b in enumerate(data))


def swap_words(b):
    return b"".join(b[i:i + 4][::-1] for i in range(0, len(b), 4))


def decrypt_file(raw, generation):
    header = bytearray(raw[:256])
    priv = ec.derive_private_key(ADAPTER_KEYS[generation], ec.SECP256R1())
    x = int.from_bytes(header[0:32], "big")
    y = int.from_bytes(header[32:64], "big")
    peer = ec.EllipticCurvePublicNumbers(x, y, ec.SECP256R1()).public_key()
    secret = priv.exchange(ec.ECDH(), peer)
    header[64:] = xor_stream(bytes(header[64:]), secret)
    check(u32(header, 64) == 60, "key header length word")
    check(u32(header, 68) == sum(u32(header, o) for o in range(72, 128, 4)) & 0xFFFFFFFF, "key header sum")
    check(u32(header, 72) == STAMP and u32(header, 76) == BUILD, "key header stamp/build")
    check(all(b == 0xFF for b in header[128:256]), "key header tail")
    key = bytes(header[80:112])
    tweak = [u32(header, 112 + 4 * i) for i in range(4)]
    body = raw[256:]
    check(len(body) % 256 == 0, "file length not whole pages")
    image = bytearray()
    for p in range(0, len(body), 256):
        b = [(p >> (8 * i)) & 0xFF for i in range(4)]
        iv = b"".join(struct.pack("<I", ((b[i] + 1) * tweak[i]) & 0xFFFFFFFF) for i in range(4))
        dec = Cipher(algorithms.AES(swap_words(key)), modes.CBC(swap_words(iv))).decryptor()
        image += swap_words(dec.update(swap_words(body[p:p + 256])) + dec.finalize())
    return bytes(image)


def main():
    expect = json.load(open(sys.argv[1]))
    gen = expect["generation"]
    raw = open(expect["image"], "rb").read()
    image = decrypt_file(raw, gen) if expect.get("imageFile") else raw
    info = image[:576]
    check(u32(info, 0) == sum(u32(info, o) for o in range(4, 576, 4)) & 0xFFFFFFFF, "info checksum")
    check(u32(info, 0x20) == STAMP, "info stamp")
    check(u32(info, 4) == BUILD, "info build")
    check(u32(info, 8) == expect["family"], "family code")
    rnd = u32(info, 0xBC) + u32(info, 0xC0) + u32(info, 0xC4)
    fl = u32(info, 0xAC) + u32(info, 0xB0) + u32(info, 0xB4)
    check(rnd == expect["randomLength"] and fl == expect["flashLength"], "algorithm part lengths")
    options = u16(info, 0x9A)
    seed, time = u32(info, 0x160), u32(info, 0x94)
    index, length = u16(info, 0x15C), u16(info, 0x15E)
    password = expect["password"].encode()[:32]
    if expect.get("imageFile"):
        check(length == 0, "an image file carries no password")
        password = b""
    else:
        check(length == len(password), "password length")
        check(index + length <= 128, "password index")
        stored = bytes(c ^ MASK for c in info[0xDC + index:0xDC + index + length])
        check(stored == password, "password in the random block")
    check(bool(options & 0x40) == expect["pageMap"], "page-map option bit")
    # Words of the information block a family fills itself (execute-only
    # regions, secure OTP flags...), by their offset: a value, or a value and
    # the bits to compare.
    for at, want in expect.get("infoWords", {}).items():
        value, mask = (want, 0xFFFFFFFF) if isinstance(want, int) else want
        check(u32(info, int(at)) & mask == value, "information word %s" % at)
    if "serialNumber" in expect:
        # The address in bits 0-28; bits 29-31 keep the low three bits of the
        # page size's exponent + 1 (the carry of a larger value is dropped).
        sn = expect["serialNumber"]
        word = u32(info, 0xA0)
        check(bool(options & 0x08), "serial-number option bit")
        check(u32(info, 0x9C) == sn["start"], "serial-number start")
        check(word & 0x1FFFFFFF == sn["address"], "serial-number address")
        check(word >> 29 == sn["pageSize"].bit_length() & 7, "serial-number page bits")
    address = 576 + rnd + fl
    total = 0
    for region in expect["regions"]:
        if "crcOf" in region or "bytes" in region:
            # A part of the adapter's own: a CRC-32 of a file padded with 0xFF to
            # whole pages, or bytes given whole; it may have no length word.
            if "crcOf" in region:
                data = open(region["crcOf"], "rb").read()
                data += b"\xff" * (-len(data) % region["page"])
                want = struct.pack("<I", zlib.crc32(data) & 0xFFFFFFFF)
            else:
                want = bytes.fromhex(region["bytes"])
            if "lengthOffset" in region:
                check(u32(info, region["lengthOffset"]) == len(want), "recorded length of " + region["name"])
            check(scramble(seed, image[address:address + len(want)], password) == want, "data of " + region["name"])
            address += len(want)
            total += len(want)
            continue
        recorded = u32(info, region["lengthOffset"])
        if region.get("skip"):
            # A part whose bytes the test cannot know beforehand: its length only.
            check(recorded == region["length"], "recorded length of " + region["name"])
            address += recorded
            total += recorded
            continue
        want = open(region["file"], "rb").read()
        check(recorded == (len(want) + 3) & ~3, "recorded length of " + region["name"])
        part = image[address:address + recorded]
        if region.get("pageWise") and options & 0x40:
            plain = unscramble_pages(seed, time, part, address, expect["pageSize"], password)
        else:
            plain = scramble(seed, part, password)
        check(plain[:len(want)] == want, "data of " + region["name"])
        check(all(b == 0xFF for b in plain[len(want):]), "padding of " + region["name"])
        if "sumOffset" in region:
            check(u16(info, region["sumOffset"]) == region.get("sum", sum(want)) & 0xFFFF,
                  "byte sum of " + region["name"])
        address += recorded
        total += recorded
    end = (576 + rnd + fl + total + 255) & ~255
    check(len(image) >= end, "image shorter than its total")
    check(all(b == 0 for b in image[address:end]), "zero fill")
    if expect.get("imageFile"):
        check(len(image) == end, "file ends with the last page")
    if "settings" in expect:
        size, random_at, password_at = SETTINGS[gen]
        s = open(expect["settings"], "rb").read()[:size]
        check(u32(s, 0) == STAMP and u32(s, 4) == BUILD, "settings stamp/build")
        check(u32(s, 0x1C) == time, "settings time")
        check(u32(s, 0x20) == expect["limit"], "settings limit")
        field = s[password_at:password_at + 32]
        check(field == password + b"\xff" * (32 - len(password)), "settings password")
        check(any(b != 0xFF for b in s[random_at:random_at + 32]), "settings random bytes")
        check(s[size - 1] in (0xFF, 0x00), "settings size")
        if "lockWord" in expect:
            check(u32(s, random_at + (84 if gen == 0 else 88)) == expect["lockWord"], "settings lock word")
        if "partCode" in expect:
            check(u32(s, 8) == expect["partCode"], "settings part code")
        if "partText" in expect:
            want = expect["partText"].encode()
            check(s[12:28] == want + b"\x00" * (16 - len(want)), "settings part text")
        for at, want in expect.get("settingsWords", {}).items():
            check(u32(s, int(at)) == want, "settings word %s" % at)
        if "checksumFiles" in expect:
            # Each file's CRC-32 over whole pages (0xFF after its end), in its slot.
            for slot, name in expect["checksumFiles"].items():
                data = open(name, "rb").read()
                data += b"\xff" * (-len(data) % expect["checksumPage"])
                check(u32(s, expect["checksumsAt"] + 4 * int(slot)) == zlib.crc32(data) & 0xFFFFFFFF,
                      "settings checksum %s" % slot)
    if "pageMapFile" in expect:
        m = open(expect["pageMapFile"], "rb").read()[:512]
        data_pages = expect["dataPages"]
        for i, b in enumerate(m):
            if i in data_pages:
                check(b & 0x80 == 0, "page map: page %d holds data" % i)
            elif i < min(data_pages):
                check(b == 0xFF, "page map: page %d before the first" % i)
            else:
                check(b & 0x80, "page map: page %d without data" % i)
    print("ok")


if __name__ == "__main__":
    try:
        main()
    except Mismatch as e:
        print("mismatch: " + str(e))
        sys.exit(1)

# Builds the 144-byte offline-image info block from scratch, for comparison.
# Usage: info_block.py <key hex> <config0..3 wordA wordB as hex> <fill> [start:file ...]
# prints the block as hex.
import hashlib
import struct
import sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def crc32_mpeg2(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else (crc << 1)
            crc &= 0xFFFFFFFF
    return crc


key = bytes.fromhex(sys.argv[1])
words = [int(w, 16) for w in sys.argv[2:8]]
fill = int(sys.argv[8])
regions = []
for spec in sys.argv[9:]:
    start, path = spec.split(":", 1)
    regions.append((int(start, 16), open(path, "rb").read()))
regions = regions[:6]

block = bytearray([fill] * 144)
for i, (start, data) in enumerate(regions):
    struct.pack_into("<II", block, 8 * i, start, len(data))
for offset, group in ((48, [d for s, d in regions if s < 0x08000000]),
                      (80, [d for s, d in regions if s >= 0x08000000])):
    joined = b"".join(group)
    if joined:
        enc = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
        block[offset:offset + 32] = enc.update(hashlib.sha256(joined).digest()) + enc.finalize()
struct.pack_into("<IIIIIII", block, 112, *words, 0x574255AA)
struct.pack_into("<I", block, 140, crc32_mpeg2(bytes(block[:140])))
print(block.hex())

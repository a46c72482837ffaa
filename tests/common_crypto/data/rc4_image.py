# Encrypts an image file the way the voice-chip image key is applied: bytes
# from the skip offset on are XORed with one RC4 keystream, the rest stay clear.
# Usage: rc4_image.py <image> <key hex> <skip>; prints the result as hex.
import sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms

data = open(sys.argv[1], "rb").read()
key = bytes.fromhex(sys.argv[2])
skip = int(sys.argv[3])
enc = Cipher(algorithms.ARC4(key), mode=None).encryptor()
print((data[:skip] + enc.update(data[skip:])).hex())

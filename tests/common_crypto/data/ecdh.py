# P-256 ECDH by an independent library.
# Usage: ecdh.py <private scalar hex> <peer X hex> <peer Y hex>; prints the
# shared X coordinate as hex, or exits 1 when the peer point is not on the curve.
import sys
from cryptography.hazmat.primitives.asymmetric import ec

priv = ec.derive_private_key(int(sys.argv[1], 16), ec.SECP256R1())
try:
    peer = ec.EllipticCurvePublicNumbers(int(sys.argv[2], 16), int(sys.argv[3], 16), ec.SECP256R1()).public_key()
except ValueError:
    sys.exit(1)
print(priv.exchange(ec.ECDH(), peer).hex())

/*
 * Creates key pairs, signs images, verifies signed images, and writes and reads the C texts that
 * hold public keys, all without a window. Signing joins a header, the image and an optional
 * counter block, hashes those bytes and appends a trailer with the signature; verifying loads a
 * key text and hands the image to kacrypto_verify_image. Output paths are compared with the key
 * path before writing, so a key file is not replaced by something made from it. Failures travel as
 * message ids, where 0 means silence in a result structure and no refusal in a plain UINT. Nothing
 * is kept between calls, and the kacrypto functions are given the key's path, not a loaded key.
 */
#include "dialogs/settings/keys/imgtool_model.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <mbedtls/pk.h>

#include "common/crypto/kacrypto.hpp"
#include "common/crypto/signed_image.hpp"
#include "common/file_io.hpp"
#include "common/hex_bin_file.hpp"
#include "common/mfile_path.hpp"
#include "dialogs/settings/keys/key_file.hpp"
#include "platform/text/string_ids.hpp"

namespace {

// Two paths name the same file when their text matches, when both exist and
// are the same file on disk (links included), or when their canonical forms
// match ("./key.pem" and "key.pem" even before either exists).
bool SameFile(const CString& a, const CString& b) {
  // An empty path matches nothing. SignImage relies on this when it passes an empty image path to
  // leave out that comparison.
  if (a.IsEmpty() || b.IsEmpty()) return false;
  if (a == b) return true;
  std::error_code ec;
  // The error code form keeps a missing file from throwing; an error here only means that the
  // canonical forms decide.
  if (std::filesystem::equivalent(a.str(), b.str(), ec) && !ec) return true;
  std::error_code eca, ecb;
  const auto ca = std::filesystem::weakly_canonical(a.str(), eca);
  const auto cb = std::filesystem::weakly_canonical(b.str(), ecb);
  return !eca && !ecb && ca == cb;
}

// Takes a bare file name, since a dot in a folder name would be mistaken for the start of the
// suffix. With "_hash.c", "root.pem" becomes "root_hash.c"; with ".c", "key" becomes "key.c" and
// ".pem" becomes ".pem.c".
CString ReplaceNameSuffix(const CString& name, std::string_view newSuffix) {
  const int dot = name.ReverseFind('.');
  // A leading dot (".pem") is the whole name, not a suffix.
  CString stem = dot > 0 ? name.Left(dot) : name;
  return stem + newSuffix;
}

// A key file whose C texts could not be written ends the command without a message.
GenerateResult TextsFailed(GenerateResult result) {
  // The generated flag set by the caller is left as it is, because the key file itself does exist.
  result.textsWritten = false;
  result.messageId = 0;
  return result;
}

enum class SigningKind { kEcdsa, kRsa, kEd25519 };

// What signing needs to know of a private key file: its kind, its public key
// (as the key-pair generator exports it) and, for RSA, the modulus size.
struct SigningKey {
  SigningKind kind = SigningKind::kEcdsa;
  std::vector<std::uint8_t> publicKey;
  // Stays 0 for kinds other than RSA.
  unsigned bits = 0;
};

// Lets mbedtls find the key's type, then has the matching kacrypto exporter read the file again
// for the public key. It returns false for an unreadable file, an unsupported type or an RSA size
// other than 2048 or 3072. The key may then be partly filled, so callers must go by the return
// value.
bool ClassifySigningKey(const CString& keyPath, SigningKey* key) {
  std::vector<std::uint8_t> pub(kKacryptoMaxOutput);
  int pubLen = 0;
  mbedtls_pk_context pk;
  mbedtls_pk_init(&pk);
  // No password is passed, so an encrypted key file fails to parse and is refused.
  const int parsed = mbedtls_pk_parse_keyfile(&pk, keyPath.c_str(), nullptr);
  const mbedtls_pk_type_t type = parsed == 0 ? mbedtls_pk_get_type(&pk) : MBEDTLS_PK_NONE;
  const unsigned bits = parsed == 0 ? static_cast<unsigned>(mbedtls_pk_get_bitlen(&pk)) : 0;
  // Only the type and size are needed from the context, so it is freed here and none of the
  // returns below has to do it.
  mbedtls_pk_free(&pk);
  // Stays -1 for a key that parsed but has none of the types below, which makes the last check
  // refuse it.
  int ret = -1;
  if (parsed == MBEDTLS_ERR_PK_UNKNOWN_PK_ALG) {
    // The key parser knows no Ed25519; such a key file must read as one.
    ed25519_private_key probe{};
    const int loaded = kacrypto_load_key_file(&probe, keyPath.c_str());
    // The probe only shows that the file loads as Ed25519. Its private bytes are wiped before the
    // result is looked at, so both outcomes are covered.
    kacrypto_wipe_private_key(&probe);
    if (loaded != 0) return false;
    key->kind = SigningKind::kEd25519;
    ret = kacrypto_ed25519_get_pub(keyPath.c_str(), pub.data(), &pubLen);
  } else if (parsed != 0) {
    return false;
  } else if (type == MBEDTLS_PK_RSA) {
    if (bits != 2048 && bits != 3072) return false;
    key->kind = SigningKind::kRsa;
    key->bits = bits;
    ret = kacrypto_rsa_get_pub(keyPath.c_str(), pub.data(), &pubLen, nullptr, nullptr);
  } else if (type == MBEDTLS_PK_ECKEY || type == MBEDTLS_PK_ECKEY_DH || type == MBEDTLS_PK_ECDSA) {
    key->kind = SigningKind::kEcdsa;
    ret = kacrypto_ecp_get_pub(keyPath.c_str(), pub.data(), &pubLen);
  }
  // The reported length is held against the buffer's size before it becomes the size of the
  // vector.
  if (ret != 0 || pubLen <= 0 || pubLen > kKacryptoMaxOutput) return false;
  pub.resize(static_cast<std::size_t>(pubLen));
  key->publicKey = std::move(pub);
  return true;
}

// A new signing kind needs its own case here, or its key text would be exported as ECDSA.
std::uint8_t TextKindOf(SigningKind kind) {
  switch (kind) {
    case SigningKind::kEcdsa:
      return kKacryptoKindEcdsa;
    case SigningKind::kRsa:
      return kKacryptoKindRsa;
    case SigningKind::kEd25519:
      return kKacryptoKindEd25519;
  }
  return kKacryptoKindEcdsa;
}

// The trailer of the signed part whose digest is given: digest, key hash or
// public key, signature. False when the key cannot sign or a builder fails.
bool BuildTrailer(const SigningKey& key, const CString& keyPath, const std::uint8_t* digest,
                  std::vector<std::uint8_t>* trailer) {
  std::vector<std::uint8_t> sig(kKacryptoMaxOutput);
  std::uint32_t sigLen = 0;
  if (key.kind == SigningKind::kEd25519) {
    // The digest itself is the signed message.
    int len = 0;
    if (kacrypto_ed25519_sign(keyPath.c_str(), digest, 32, sig.data(), &len) != 0 || len <= 0) return false;
    sigLen = static_cast<std::uint32_t>(len);
  } else if (kacrypto_sign(keyPath.c_str(), digest, sig.data(), &sigLen) != 0) {
    return false;
  }
  // The length is bounded before it is used to size the trailer.
  if (sigLen == 0 || sigLen > kImageMaxSignature) return false;
  // Magic and length, three entries with their 4-byte heads, digest, key, signature.
  trailer->assign(4 + 3 * 4 + 32 + key.publicKey.size() + sigLen, 0);
  std::uint32_t trailerLen = 0;
  int ret = -1;
  // The RSA builder is given the public key itself, the other builder the SHA-256 of the key.
  if (key.kind == SigningKind::kRsa) {
    ret = build_image_tlv_rsa(digest, key.publicKey.data(), static_cast<std::uint32_t>(key.publicKey.size()), key.bits,
                              sig.data(), sigLen, trailer->data(), &trailerLen);
  } else {
    std::uint8_t keyHash[32] = {};
    if (kacrypto_sha256(key.publicKey.data(), key.publicKey.size(), keyHash) != 0) return false;
    ret = build_image_tlv_ec(key.kind == SigningKind::kEd25519 ? 1 : 0, keyHash, digest, sig.data(), sigLen,
                             trailer->data(), &trailerLen);
  }
  if (ret != 0 || trailerLen > trailer->size()) return false;
  // The buffer has room for the whole public key, which is more than needed when a 32-byte hash is
  // stored instead. The spare zero bytes must not reach the file.
  trailer->resize(trailerLen);
  return true;
}

}  // namespace

// Gives the path of a C text beside the key file: "root.pem" with ".c" becomes "root.c". An empty
// result means there is no usable path, and callers count it as a failed text. That includes a key
// file already named "root.c", which the text would overwrite.
CString PublicKeyTextPath(const CString& keyPath, std::string_view newSuffix) {
  // A path ending in a separator names a folder, not a key file.
  if (EndsWithSeparator(keyPath)) return CString();
  const CString name = GetFileNamePart(keyPath);
  if (name.IsEmpty()) return CString();
  const CString result = GetFileDirectory(keyPath) + ReplaceNameSuffix(name, newSuffix).str();
  if (SameFile(result, keyPath)) return CString();
  return result;
}

// Puts the text beside the signed image but names it after the key: "out/app.bin" signed with
// "keys/root.pem" gives "out/root.c". The result must differ from both paths, since writing the
// text would destroy whichever file it matched.
CString SignedImagePublicKeyPath(const CString& signedImagePath, const CString& keyPath) {
  const CString name = GetFileNamePart(keyPath);
  if (EndsWithSeparator(keyPath) || EndsWithSeparator(signedImagePath)) return CString();
  if (name.IsEmpty() || GetFileNamePart(signedImagePath).IsEmpty()) return CString();
  const CString result = GetFileDirectory(signedImagePath) + ReplaceNameSuffix(name, ".c").str();
  if (SameFile(result, keyPath) || SameFile(result, signedImagePath)) return CString();
  return result;
}

// Requires the little-endian word at offset 4 to be at least 0x400 above imageBase. With a base of
// 0x1000, 0x1400 passes and 0x13FF fails. Data under 8 bytes fails too, as that word would not be
// complete.
bool ImageCheckPasses(const std::uint8_t* image, std::size_t length, std::uint32_t imageBase) {
  if (image == nullptr || length < 8) return false;
  const std::uint32_t second = static_cast<std::uint32_t>(image[4]) | static_cast<std::uint32_t>(image[5]) << 8 |
                               static_cast<std::uint32_t>(image[6]) << 16 | static_cast<std::uint32_t>(image[7]) << 24;
  // Compared in 64 bits: a base near the top must not wrap to a small limit.
  return std::uint64_t{second} >= std::uint64_t{imageBase} + 0x400;
}

bool WriteFileWhole(const CString& path, const std::uint8_t* data, std::size_t length, CString* err) {
  SFileIO out;
  if (!out.OpenPath(MFilePath(path, std::string()), FileIO::kModeWrite, err)) return false;
  // The length must fit an int, the type in which Write takes and returns its count.
  const int want = static_cast<int>(length);
  const bool written = length == 0 || out.Write(data, want) == want;
  // The file is closed even after a short write, and the close counts towards success because
  // buffered data may fail to reach the disk only then.
  const bool closed = out.CloseChecked(err);
  return written && closed;
}

// Writes the private key file first, then reads the public key back from it for the C texts. A
// failed generation has its own message. A failed text leaves the key file in place and returns
// generated as true with message id 0.
GenerateResult GenerateKeyPair(ImgKeyType type, const CString& keyPath, bool exportPublic, bool exportHash) {
  GenerateResult result;
  const bool rsa = type == ImgKeyType::kRsa2048 || type == ImgKeyType::kRsa3072;
  exportHash = exportHash && rsa;  // only RSA keys have a hash text
  // Starts as a failure, so a type outside the enum reports a failed generation and not a success.
  int ret = -1;
  switch (type) {
    case ImgKeyType::kEcdsaP256:
      ret = kacrypto_gen_ecp_key(keyPath.c_str());
      break;
    case ImgKeyType::kRsa2048:
      ret = kacrypto_gen_rsa_key(2048, keyPath.c_str());
      break;
    case ImgKeyType::kRsa3072:
      ret = kacrypto_gen_rsa_key(3072, keyPath.c_str());
      break;
    case ImgKeyType::kEd25519:
      ret = kacrypto_gen_ed25519_key(keyPath.c_str());
      break;
  }
  if (ret != 0) {
    result.messageId = IDS_GENERATE_KEYPAIR_FAILED;
    return result;
  }
  result.generated = true;
  result.messageId = IDS_GENERATE_KEYPAIR_OK;
  if (!exportPublic && !exportHash) return result;

  std::vector<std::uint8_t> pub(kKacryptoMaxOutput);
  std::uint8_t hash[32] = {};
  int pubLen = 0;
  int hashLen = 0;
  std::uint8_t kind = kKacryptoKindEcdsa;
  switch (type) {
    case ImgKeyType::kEcdsaP256:
      ret = kacrypto_ecp_get_pub(keyPath.c_str(), pub.data(), &pubLen);
      break;
    case ImgKeyType::kRsa2048:
    case ImgKeyType::kRsa3072:
      kind = kKacryptoKindRsa;
      ret = kacrypto_rsa_get_pub(keyPath.c_str(), pub.data(), &pubLen, hash, &hashLen);
      break;
    case ImgKeyType::kEd25519:
      kind = kKacryptoKindEd25519;
      ret = kacrypto_ed25519_get_pub(keyPath.c_str(), pub.data(), &pubLen);
      break;
  }
  if (ret != 0) return TextsFailed(result);
  if (exportPublic) {
    const CString textPath = PublicKeyTextPath(keyPath, ".c");
    if (textPath.IsEmpty() || kacrypto_export_pub_key_c(kind, false, textPath.c_str(), pub.data(), pubLen) != 0) {
      return TextsFailed(result);
    }
  }
  // Not reached once the public key text has failed. If the hash text fails, a public key text
  // already written stays on disk.
  if (exportHash) {
    const CString hashPath = PublicKeyTextPath(keyPath, "_hash.c");
    if (hashPath.IsEmpty() || kacrypto_export_pub_key_c(kind, true, hashPath.c_str(), hash, 32) != 0) {
      return TextsFailed(result);
    }
  }
  return result;
}

// Reads the bytes of a C array without parsing C. Lines up to the one with '{' are skipped, and
// reading ends at the line with '}' or at the end of the text. Bytes must stand on lines between
// the two, because values on the opening or closing line are not read. A text that yields no bytes
// is refused.
bool ParsePublicKeyText(std::string_view text, std::vector<std::uint8_t>* bytes, bool* ed25519) {
  constexpr std::size_t kPiece = 126;
  constexpr int kMaxDataLines = 50;
  bytes->clear();
  *ed25519 = false;
  bool inData = false;
  int dataLines = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // One line with its line end, or a piece of at most kPiece characters.
    std::size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end + 1;
    // A 300-character line is read as pieces of 126, 126 and 48, and each piece between the braces
    // counts towards the line limit.
    if (end - pos > kPiece) end = pos + kPiece;
    const std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (!inData) {
      // The name is looked for only up to the line with the opening brace, so it must come before
      // the data.
      if (line.find("ed25519_pub_key") != std::string_view::npos) *ed25519 = true;
      if (line.find('{') != std::string_view::npos) inData = true;
      continue;
    }
    // The bytes read so far stay in the vector on this refusal, so callers must go by the return
    // value.
    if (dataLines > kMaxDataLines) return false;
    if (line.find('}') != std::string_view::npos) break;
    std::size_t i = 0;
    while (i < line.size()) {
      const std::size_t start = line.find_first_not_of(", \t\r\n", i);
      if (start == std::string_view::npos) break;
      std::size_t stop = line.find_first_of(", \t\r\n", start);
      if (stop == std::string_view::npos) stop = line.size();
      const std::string piece(line.substr(start, stop - start));
      // Base 16 reads "0x3A" and "3A" alike. A word without hex digits gives 0, and only the low 8
      // bits are kept.
      bytes->push_back(static_cast<std::uint8_t>(std::strtoul(piece.c_str(), nullptr, 16)));
      i = stop;
    }
    ++dataLines;
  }
  return !bytes->empty();
}

// Reads the leading digits and saturates: "12a" gives 12, an empty text 0 and "5000000000" gives
// 4294967295.
std::uint32_t DecimalFieldValue(const CString& text) {
  std::uint64_t value = 0;
  for (const char ch : text.str()) {
    if (ch < '0' || ch > '9') break;
    value = value * 10 + static_cast<std::uint64_t>(ch - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
    if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<std::uint32_t>(value);
}

CString DecimalFieldText(const CString& text, std::uint32_t cap) {
  const std::uint32_t value = DecimalFieldValue(text);
  CString out;
  out.Format("%u", value < cap ? value : cap);
  return out;
}

// Returns 0 with the image filled, or the id of the message to show with the image left empty.
UINT LoadImageToSign(const CString& path, std::uint32_t imageBase, std::vector<std::uint8_t>* image) {
  image->clear();
  if (path.IsEmpty()) return IDS_FILE_NOT_LOAD;
  CHexBinFile file(kSignImageCapacity);
  CString err;
  if (!file.Load(MFilePath(path, std::string()), &err, 0xFF, 4)) {
    // Relies on Load leaving the length it found in m_length when it fails; that is what tells a
    // file that is too large from one that cannot be read.
    return file.m_length > file.m_maxSize ? IDS_TOO_LARGE_FILE : IDS_FILE_NOT_LOAD;
  }
  // The smaller length is used so that the check and the copy stay inside m_data.
  const std::size_t length = std::min<std::size_t>(file.m_length, file.m_data.size());
  if (!ImageCheckPasses(file.m_data.data(), length, imageBase)) return IDS_ERROR_INCORRECT_IMAGE;
  image->assign(file.m_data.begin(), file.m_data.begin() + static_cast<std::ptrdiff_t>(length));
  return 0;
}

// Returns 0 when neither input would be overwritten. The key is compared first, so its message
// wins if both match.
UINT SignedImageOutputRefusal(const CString& outputPath, const CString& keyPath, const CString& imagePath) {
  if (SameFile(outputPath, keyPath)) return IDS_SIGN_OUTPUT_IS_KEY;
  if (SameFile(outputPath, imagePath)) return IDS_SIGN_OUTPUT_IS_IMAGE;
  return 0;
}

// Builds the whole signed image in memory and writes it in one step, so a failure before that step
// leaves an existing output file untouched. The order is header, image, optional counter block,
// trailer.
SignResult SignImage(const std::vector<std::uint8_t>& image, const CString& keyPath, const CString& outputPath,
                     const SignOptions& options) {
  SignResult result;
  // Repeated here so that the key is protected whoever calls. The image's path is not known at
  // this point, hence the empty one.
  if (const UINT refusal = SignedImageOutputRefusal(outputPath, keyPath, CString())) {
    result.messageId = refusal;
    return result;
  }
  // Set in advance, so each early return below reports a failed signing.
  result.messageId = IDS_SIGN_IMAGE_FAILED;
  SigningKey key;
  if (image.size() > kSignImageCapacity || !ClassifySigningKey(keyPath, &key)) return result;

  // The header records this size, so it is settled before the header is built. At 0 the counter
  // block takes no room and is not built.
  const std::uint16_t protSize = options.useCounter ? kImageProtTlvSize : 0;
  std::vector<std::uint8_t> signedImage(kImageHeaderSize + image.size() + protSize, 0);
  const image_header_info info{protSize,
                               static_cast<std::uint32_t>(image.size()),
                               options.version.major,
                               options.version.minor,
                               options.version.revision,
                               options.version.build};
  std::uint32_t pieceLen = 0;
  // The length reported in pieceLen is not used: the positions of the parts come from the fixed
  // sizes kImageHeaderSize and kImageProtTlvSize.
  if (build_image_header(&info, signedImage.data(), &pieceLen) != 0) return result;
  std::copy(image.begin(), image.end(), signedImage.begin() + kImageHeaderSize);
  if (options.useCounter &&
      build_image_prot_tlv(kImageProtTlvSize, options.counter, signedImage.data() + kImageHeaderSize + image.size(),
                           &pieceLen) != 0) {
    return result;
  }
  std::uint8_t digest[32] = {};
  // The digest covers header, image and counter block. It must be taken before the trailer is
  // added, because the trailer contains the digest and its signature.
  if (kacrypto_sha256(signedImage.data(), signedImage.size(), digest) != 0) return result;
  std::vector<std::uint8_t> trailer;
  if (!BuildTrailer(key, keyPath, digest, &trailer)) return result;
  signedImage.insert(signedImage.end(), trailer.begin(), trailer.end());
  // VerifySignedImage loads with the same limit, so a file written here is not too large for it.
  if (signedImage.size() > kSignedImageMaxSize) return result;
  CString err;
  if (!WriteFileWhole(outputPath, signedImage.data(), signedImage.size(), &err)) return result;
  result.written = true;
  result.messageId = IDS_SIGN_IMAGE_OK;
  if (!options.exportPublic) return result;

  const CString textPath = SignedImagePublicKeyPath(outputPath, keyPath);
  // The signed image is already on disk, so a failed text leaves written true and only takes away
  // the success message.
  result.textWritten = !textPath.IsEmpty() &&
                       kacrypto_export_pub_key_c(TextKindOf(key.kind), false, textPath.c_str(), key.publicKey.data(),
                                                 static_cast<int>(key.publicKey.size())) == 0;
  if (!result.textWritten) result.messageId = 0;
  return result;
}

namespace {

// Reads the key text and loads its bytes through the backend that the array's name selects. Begin
// may already have succeeded when this returns false, so the caller must call End either way.
bool LoadPublicKeyText(const CString& path, VerifyKey* key) {
  if (path.IsEmpty()) return false;
  std::ifstream in(path.str());
  if (!in) return false;
  const std::string text(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return false;
  std::vector<std::uint8_t> bytes;
  bool ed25519 = false;
  if (!ParsePublicKeyText(text, &bytes, &ed25519)) return false;
  if (ed25519) {
    return key->Begin(kPubKeyEd25519) == 0 && key->kacrypto_load_ed25519_pub_key(bytes.data(), bytes.size()) == 0;
  }
  return key->Begin(kPubKeyMbedtls) == 0 && key->kacrypto_load_pub_key(bytes.data(), bytes.size()) == 0;
}

}  // namespace

// The image is opened only once the key has loaded. The valid flag is assigned only for a file
// that loads and is not empty, and keyParsed lets the caller tell a bad key text from a failed
// check.
VerifyResult VerifySignedImage(const CString& signedImagePath, const CString& publicKeyTextPath) {
  VerifyResult result;
  VerifyKey key;
  result.keyParsed = LoadPublicKeyText(publicKeyTextPath, &key);
  if (result.keyParsed) {
    CHexBinFile file(kSignedImageMaxSize);
    CString err;
    if (file.Load(MFilePath(signedImagePath, std::string()), &err, 0xFF, 4) && file.m_length > 0) {
      const std::size_t length = std::min<std::size_t>(file.m_length, file.m_data.size());
      result.valid = kacrypto_verify_image(file.m_data.data(), length, &key) == 0;
    }
  }
  // No path above returns early, so whatever Begin set up is released here in each case.
  key.End();
  return result;
}

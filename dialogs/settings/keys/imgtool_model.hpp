#pragma once
// Window-free parts of the image-signing tool: where the public-key texts of a
// key file go, the check of an image before it is signed, key-pair generation
// with its optional C texts, signing and verifying images, and writing output
// files whole.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/os/cstring.hpp"
#include "platform/ui/win_types.hpp"

enum class ImgKeyType { kEcdsaP256 = 0, kRsa2048 = 1, kRsa3072 = 2, kEd25519 = 3 };

// The key file's path with the final suffix of its file name (".pem" or any
// other) replaced by newSuffix (".c" or "_hash.c"); a name without a suffix
// gets newSuffix appended. Folder names are never changed. Empty when the
// result would be the key file itself, so that nothing is written over it.
CString PublicKeyTextPath(const CString& keyPath, std::string_view newSuffix);

// The public-key text written beside a signed image: the signed image's folder
// with the key file's name, its suffix replaced by ".c". Empty when that names
// the key file or the signed image itself.
CString SignedImagePublicKeyPath(const CString& signedImagePath, const CString& keyPath);

// An image is signed only when it holds its second 32-bit word (bytes 4-7,
// little-endian) and that word is at least imageBase + 0x400; shorter images
// are refused rather than read past their end.
bool ImageCheckPasses(const std::uint8_t* image, std::size_t length, std::uint32_t imageBase);

// Writes data to path through a temporary file renamed over it once complete;
// a failure leaves path as it was and gives the reason in err.
bool WriteFileWhole(const CString& path, const std::uint8_t* data, std::size_t length, CString* err);

struct GenerateResult {
  bool generated = false;  // the key file was written
  // The message to show: the key file's success or failure; none when a C
  // text asked for could not be written.
  UINT messageId = 0;
  bool textsWritten = true;  // every C text asked for was written
};

// Generates a key pair of type into keyPath; with exportPublic the public key,
// and with exportHash (RSA only) its SHA-256, as C text next to it.
GenerateResult GenerateKeyPair(ImgKeyType type, const CString& keyPath, bool exportPublic, bool exportHash);

// Key bytes of a public-key C text (the exporter's layout). A line holding
// "ed25519_pub_key" before the data marks an Ed25519 key; "{" starts the data,
// "}" or the end of the text ends it; data lines are split at commas, blanks
// and line ends and each piece read as hex (low 8 bits). Lines longer than 126
// characters count as several lines. False for no bytes or more than 50 data
// lines.
bool ParsePublicKeyText(std::string_view text, std::vector<std::uint8_t>* bytes, bool* ed25519);

// The value of a decimal field: its leading digits (none: 0), at most
// 4294967295.
std::uint32_t DecimalFieldValue(const CString& text);
// The field's text as it is shown after leaving it: its value, at most cap, in
// plain decimal.
CString DecimalFieldText(const CString& text, std::uint32_t cap = 0xFFFFFFFFu);

// The largest image that is signed (a whole signed image must fit in 2 MiB plus 2 KiB).
constexpr std::uint32_t kSignImageCapacity = 0x200000;

// Loads the image to be signed (Intel HEX or raw binary, fill 0xFF) and checks
// its second word against imageBase. 0 when it may be signed, else the message
// to show: too large, not loadable, or an incorrect image.
UINT LoadImageToSign(const CString& path, std::uint32_t imageBase, std::vector<std::uint8_t>* image);

struct ImageVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::uint16_t revision = 0;
  std::uint32_t build = 0;
};

struct SignOptions {
  ImageVersion version;
  bool useCounter = false;  // a protected area with the security counter follows the image
  std::uint32_t counter = 0;
  bool exportPublic = false;  // the public key as C text beside the signed image
};

struct SignResult {
  bool written = false;      // the signed image was written
  bool textWritten = false;  // the public-key text asked for was written
  // The message to show; none when the public-key text asked for could not be written.
  UINT messageId = 0;
};

// 0 when the signed image may be written to outputPath; else the message to
// show, because the path names the private key file or the image being signed
// (another spelling of it or a link to it included). An empty imagePath is
// not checked.
UINT SignedImageOutputRefusal(const CString& outputPath, const CString& keyPath, const CString& imagePath);

// Signs image with the private key file (ECDSA P-256, RSA of 2048 or 3072
// bits, or Ed25519) into outputPath: header, image, protected area when asked
// for, and the trailer with the digest, the key hash or public key and the
// signature. Nothing is written when any step fails, nor when outputPath is
// the key file.
SignResult SignImage(const std::vector<std::uint8_t>& image, const CString& keyPath, const CString& outputPath,
                     const SignOptions& options);

struct VerifyResult {
  bool keyParsed = false;  // false: "Failed to parse public key!" comes first
  bool valid = false;
};

// Verifies the signed image file against the public key of a public-key C text.
VerifyResult VerifySignedImage(const CString& signedImagePath, const CString& publicKeyTextPath);

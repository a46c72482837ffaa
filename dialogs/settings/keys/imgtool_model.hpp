#pragma once
// Window-free parts of the image-signing tool: where the public-key texts of a
// key file go, the check of an image before it is signed, key-pair generation
// with its optional C texts, and writing output files whole.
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

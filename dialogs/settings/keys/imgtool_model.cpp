#include "dialogs/settings/keys/imgtool_model.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/crypto/kacrypto.hpp"
#include "common/file_io.hpp"
#include "common/mfile_path.hpp"
#include "dialogs/settings/keys/key_file.hpp"
#include "platform/ui/string_ids.hpp"

namespace {

// Two paths name the same file when their text matches, or, when both exist,
// they are the same file on disk.
bool SameFile(const CString& a, const CString& b) {
    if (a == b) return true;
    std::error_code ec;
    return std::filesystem::equivalent(a.str(), b.str(), ec) && !ec;
}

CString ReplaceNameSuffix(const CString& name, std::string_view newSuffix) {
    const int dot = name.ReverseFind('.');
    // A leading dot (".pem") is the whole name, not a suffix.
    CString stem = dot > 0 ? name.Left(dot) : name;
    return stem + newSuffix;
}

// A key file whose C texts could not be written ends the command without a message.
GenerateResult TextsFailed(GenerateResult result) {
    result.textsWritten = false;
    result.messageId = 0;
    return result;
}

}  // namespace

CString PublicKeyTextPath(const CString& keyPath, std::string_view newSuffix) {
    // A path ending in a separator names a folder, not a key file.
    if (EndsWithSeparator(keyPath)) return CString();
    const CString name = GetFileNamePart(keyPath);
    if (name.IsEmpty()) return CString();
    const CString result = GetFileDirectory(keyPath) + ReplaceNameSuffix(name, newSuffix).str();
    if (SameFile(result, keyPath)) return CString();
    return result;
}

CString SignedImagePublicKeyPath(const CString& signedImagePath, const CString& keyPath) {
    const CString name = GetFileNamePart(keyPath);
    if (EndsWithSeparator(keyPath) || EndsWithSeparator(signedImagePath)) return CString();
    if (name.IsEmpty() || GetFileNamePart(signedImagePath).IsEmpty()) return CString();
    const CString result = GetFileDirectory(signedImagePath) + ReplaceNameSuffix(name, ".c").str();
    if (SameFile(result, keyPath) || SameFile(result, signedImagePath)) return CString();
    return result;
}

bool ImageCheckPasses(const std::uint8_t* image, std::size_t length, std::uint32_t imageBase) {
    if (image == nullptr || length < 8) return false;
    const std::uint32_t second = static_cast<std::uint32_t>(image[4]) | static_cast<std::uint32_t>(image[5]) << 8 |
                                 static_cast<std::uint32_t>(image[6]) << 16 |
                                 static_cast<std::uint32_t>(image[7]) << 24;
    // Compared in 64 bits: a base near the top must not wrap to a small limit.
    return std::uint64_t{second} >= std::uint64_t{imageBase} + 0x400;
}

bool WriteFileWhole(const CString& path, const std::uint8_t* data, std::size_t length, CString* err) {
    SFileIO out;
    if (!out.OpenPath(MFilePath(path, std::string()), FileIO::kModeWrite, err)) return false;
    const int want = static_cast<int>(length);
    const bool written = length == 0 || out.Write(data, want) == want;
    const bool closed = out.CloseChecked(err);
    return written && closed;
}

GenerateResult GenerateKeyPair(ImgKeyType type, const CString& keyPath, bool exportPublic, bool exportHash) {
    GenerateResult result;
    const bool rsa = type == ImgKeyType::kRsa2048 || type == ImgKeyType::kRsa3072;
    exportHash = exportHash && rsa;  // only RSA keys have a hash text
    int ret = -1;
    switch (type) {
    case ImgKeyType::kEcdsaP256: ret = kacrypto_gen_ecp_key(keyPath.c_str()); break;
    case ImgKeyType::kRsa2048: ret = kacrypto_gen_rsa_key(2048, keyPath.c_str()); break;
    case ImgKeyType::kRsa3072: ret = kacrypto_gen_rsa_key(3072, keyPath.c_str()); break;
    case ImgKeyType::kEd25519: ret = kacrypto_gen_ed25519_key(keyPath.c_str()); break;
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
    case ImgKeyType::kEcdsaP256: ret = kacrypto_ecp_get_pub(keyPath.c_str(), pub.data(), &pubLen); break;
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
    if (exportHash) {
        const CString hashPath = PublicKeyTextPath(keyPath, "_hash.c");
        if (hashPath.IsEmpty() || kacrypto_export_pub_key_c(kind, true, hashPath.c_str(), hash, 32) != 0) {
            return TextsFailed(result);
        }
    }
    return result;
}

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
        if (end - pos > kPiece) end = pos + kPiece;
        const std::string_view line = text.substr(pos, end - pos);
        pos = end;
        if (!inData) {
            if (line.find("ed25519_pub_key") != std::string_view::npos) *ed25519 = true;
            if (line.find('{') != std::string_view::npos) inData = true;
            continue;
        }
        if (dataLines > kMaxDataLines) return false;
        if (line.find('}') != std::string_view::npos) break;
        std::size_t i = 0;
        while (i < line.size()) {
            const std::size_t start = line.find_first_not_of(", \t\r\n", i);
            if (start == std::string_view::npos) break;
            std::size_t stop = line.find_first_of(", \t\r\n", start);
            if (stop == std::string_view::npos) stop = line.size();
            const std::string piece(line.substr(start, stop - start));
            bytes->push_back(static_cast<std::uint8_t>(std::strtoul(piece.c_str(), nullptr, 16)));
            i = stop;
        }
        ++dataLines;
    }
    return !bytes->empty();
}

#pragma once
// CAppConfig_All: every persistent setting in one object. Each configuration
// key fills the member of the same name, declared from the key table rows in
// config/sections/; the Klozar channel records and the image-key record are
// declared here by hand.
#include <cstdint>
#include <string>

#include "common/crypto/rc4.hpp"
#include "config/config.hpp"
#include "config/key_table.hpp"

// One external-storage channel of the Klozar family.
struct ExtStorageChannel {
  std::string file;  // UTF-8
  std::uint32_t fileOffset = 0;
  std::uint32_t writeOffset = 0;
  std::uint32_t writeLength = 0;
  std::uint32_t readOffset = 0;
  std::uint32_t readLength = 0;
};

class CAppConfig_All : public CConfig {
 public:
  static constexpr unsigned kFormatVersion = 8062;
  static constexpr int kExtStorageChannels = 4;

  // Out of line: with a member per setting, these are large functions that
  // every including file would otherwise compile again.
  CAppConfig_All();
  CAppConfig_All(const CAppConfig_All&);
  CAppConfig_All& operator=(const CAppConfig_All&);
  ~CAppConfig_All() override;

  void ParseLua(lua_State* L, const char* path, unsigned version) override;
  void Write(FileIO* stream, const char* path, bool project, bool omitSecrets) override;
  // Fetches every global the version admits into this object; throws
  // std::invalid_argument naming the first missing or mistyped required key.
  // legacyText: region paths may be in the legacy code page (older files).
  void ReadKeys(lua_State* L, const char* path, unsigned version, bool legacyText = false);
  // The default file that files of an older format are completed from.
  virtual CString DefaultFilePath() const;
  // The chunk as text; path is the file being produced (base of region paths).
  std::string WriteChunk(const char* path, bool omitSecrets) const;

  CRC4InfoMgr* GetRc4Info() { return &m_rc4Info; }
  const CRC4InfoMgr* GetRc4Info() const { return &m_rc4Info; }
  void GetExtStorageDefault(int* type, int* channel) const;
  void SetExtStorageDefault(int type, int channel);
  // Only storage type 0 has channel records; another type, or a channel
  // outside 0..3, changes and returns nothing.
  void GetExtStorageChannel(int type, int channel, std::string* file, std::uint32_t* fileOffset,
                            std::uint32_t* writeOffset, std::uint32_t* writeLength, std::uint32_t* readOffset,
                            std::uint32_t* readLength) const;
  void SetExtStorageChannel(int type, int channel, const char* file, std::uint32_t fileOffset,
                            std::uint32_t writeOffset, std::uint32_t writeLength, std::uint32_t readOffset,
                            std::uint32_t readLength, std::uint32_t mask);

  // Values no key stores: a read of a chunk empties and clears them. With the
  // flag set, the text at kSessionFirmwareImage is the adapter firmware image
  // (UTF-8 path) the user asked the adapter to be updated from.
  static constexpr int kSessionFirmwareImage = 1;
  std::string m_sessionText[3];
  bool m_sessionFlag = false;

  // One member per key row.
#define SEC(title, blanks)
#define BR()
#define CMT(text)
#define K(name, type, fmt, rule, gate, secret) \
  quillon::config::type name{quillon::config::InitialValue<quillon::config::type>(quillon::config::Rule::rule)};
#define A(name, member, mode, rule, gate)
#define RO(name, type, fmt, rule, gate) quillon::config::type name{};
#define SP(name, special, gate, secret)
#include "config/sections/all.def"
#undef SEC
#undef BR
#undef CMT
#undef K
#undef A
#undef RO
#undef SP

  ExtStorageChannel m_extStorage[kExtStorageChannels];

 private:
  CRC4InfoMgr m_rc4Info;
  // Set on the object that loads the default file during a migration: a
  // default file of an older format would migrate again, so it is refused.
  bool m_refuseOldFormat = false;
};

namespace quillon::config {
// Completes settings, which hold the default file's values, with the values of
// an older file (old, read at oldVersion) that the migration keeps.
void MigrateSettings(CAppConfig_All& settings, const CAppConfig_All& old, unsigned oldVersion);
// The newest version a migration is needed for.
inline constexpr unsigned kLastMigratedVersion = 8016;
}  // namespace quillon::config

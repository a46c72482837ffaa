#include "config/app_config.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <type_traits>

#include "common/file_io.hpp"
#include "common/target_voltage.hpp"
#include "config/lua_quote.hpp"
#include "config/rc4_info_lua.hpp"

extern "C" {
#include <lua.h>
}

using namespace quillon::config;

namespace {

template <class T>
struct IsHistory : std::false_type {};
template <std::size_t N>
struct IsHistory<ConfigHistory<N>> : std::true_type {};

void AppendF(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendF(std::string& out, const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buf) {
    out.append(buf, static_cast<std::size_t>(n));
  } else if (n > 0) {
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, again);
    out.append(big.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
}

const char* BoolText(bool b) { return b ? "true" : "false"; }

std::uint32_t ExtField(const ExtStorageChannel& c, Special s) {
  switch (s) {
    case Special::ExtFileOffset:
      return c.fileOffset;
    case Special::ExtWriteOffset:
      return c.writeOffset;
    case Special::ExtWriteLength:
      return c.writeLength;
    case Special::ExtReadOffset:
      return c.readOffset;
    case Special::ExtReadLength:
      return c.readLength;
    default:
      return 0;
  }
}

void SetExtField(ExtStorageChannel& c, Special s, std::uint32_t v) {
  switch (s) {
    case Special::ExtFileOffset:
      c.fileOffset = v;
      break;
    case Special::ExtWriteOffset:
      c.writeOffset = v;
      break;
    case Special::ExtWriteLength:
      c.writeLength = v;
      break;
    case Special::ExtReadOffset:
      c.readOffset = v;
      break;
    case Special::ExtReadLength:
      c.readLength = v;
      break;
    default:
      break;
  }
}

// Whether a row goes out with the value held or with its fixed replacement.
bool IsRecorded(const KeyRow& row, const CAppConfig_All& cfg, bool omitSecrets) {
  const bool flagged = row.secret.flag != nullptr && cfg.*row.secret.flag;
  const std::uint32_t optionFlag = cfg.Pexlor_flash_option_write_flag;
  const bool firstOptions = (optionFlag & 0x5u) == 0x5u;
  switch (row.secret.group) {
    case SecretGroup::None:
      return true;
    case SecretGroup::Plain:
      return !omitSecrets;
    case SecretGroup::KeptWhenFlagged:
      return !omitSecrets || flagged;
    case SecretGroup::RecordedBlock:
      return !omitSecrets && flagged;
    case SecretGroup::FlagOnly:
      return flagged;
    case SecretGroup::Never:
      return false;
    case SecretGroup::PexlorWriteFlag:
      return (optionFlag & 0x400u) != 0 || firstOptions;
    case SecretGroup::PexlorFirstOptions:
      return firstOptions;
  }
  return true;
}

class ChunkWriter {
 public:
  ChunkWriter(const CAppConfig_All& cfg, const char* path, bool omitSecrets)
      : m_cfg(cfg), m_base(path ? path : ""), m_omit(omitSecrets) {}

  std::string Run() {
    m_out.reserve(96 * 1024);
    AppendF(m_out, "version = %u\n", CAppConfig_All::kFormatVersion);
    for (const KeyRow& row : KeyTable()) WriteRow(row);
    return std::move(m_out);
  }

 private:
  void WriteNumber(const char* name, Fmt fmt, std::uint32_t v) {
    switch (fmt) {
      case Fmt::Hex8:
        AppendF(m_out, "%s = 0x%08x\n", name, v);
        break;
      case Fmt::Hex:
        AppendF(m_out, "%s = 0x%x\n", name, v);
        break;
      case Fmt::Hex4:
        AppendF(m_out, "%s = 0x%04x\n", name, v);
        break;
      case Fmt::Hex2:
        AppendF(m_out, "%s = 0x%02x\n", name, v);
        break;
      case Fmt::Dec:
        AppendF(m_out, "%s = %d\n", name, static_cast<std::int32_t>(v));
        break;
      case Fmt::BoolWord:
        AppendF(m_out, "%s = %s\n", name, BoolText(v != 0));
        break;
      default:
        break;
    }
  }

  void WriteText(const char* name, Fmt fmt, const std::string& value) {
    std::string stored = value;
    if (fmt == Fmt::ChunkPath) stored = MakeStoredPath(m_base, value, true);
    if (fmt == Fmt::ProgPath) stored = AbsoluteToExeRelative(value);
    m_out += name;
    m_out += " = ";
    m_out += QuoteLuaText(stored);
    m_out += '\n';
  }

  template <std::size_t N>
  void WriteHistory(const char* name, Fmt fmt, const ConfigHistory<N>& rows) {
    m_out += name;
    m_out += " =\n{\n";
    for (const auto& row : rows) {
      m_out += "\t{ ";
      for (std::size_t i = 0; i < N; ++i) AppendF(m_out, i ? ", 0x%08x" : "0x%08x", row[i]);
      m_out += fmt == Fmt::HistTight ? "},\n" : " },\n";
    }
    m_out += "}\n";
  }

  void WriteKey(const KeyRow& row) {
    const bool recorded = IsRecorded(row, m_cfg, m_omit);
    std::visit(
        [&](auto member) {
          using P = decltype(member);
          if constexpr (std::is_same_v<P, std::monostate>) {
            return;
          } else {
            const auto& value = m_cfg.*member;
            using T = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
              WriteText(row.name, row.fmt, recorded ? value : std::string());
            } else if constexpr (IsHistory<T>::value) {
              WriteHistory(row.name, row.fmt, value);
            } else {
              WriteNumber(row.name, row.fmt, recorded ? static_cast<std::uint32_t>(value) : row.secret.omitValue);
            }
          }
        },
        row.member);
  }

  void WriteSpecial(const KeyRow& row) {
    switch (row.special) {
      case Special::ExtFiles:
        m_out += row.name;
        m_out += " =\n{\n";
        for (const auto& ch : m_cfg.m_extStorage) {
          m_out += '\t';
          m_out += QuoteLuaText(MakeStoredPath(m_base, ch.file, true));
          m_out += ",\n";
        }
        m_out += "}\n";
        break;
      case Special::Rc4Record: {
        const bool recorded = IsRecorded(row, m_cfg, m_omit);
        ByteVector bytes;
        BFileIO io;
        io.OpenBuffer(&bytes, FileIO::kModeWrite);
        Rc4InfoWriteLua(recorded ? *m_cfg.GetRc4Info() : CRC4InfoMgr(), &io);
        io.Close();
        m_out.append(bytes.begin(), bytes.end());
        break;
      }
      case Special::NotSpecial:
        break;
      default:
        m_out += row.name;
        m_out += " =\n{\n";
        for (const auto& ch : m_cfg.m_extStorage)
          AppendF(m_out, "\t{0x%08X, 0x%08X},\n", 0u, ExtField(ch, row.special));
        m_out += "}\n";
        break;
    }
  }

  void WriteRow(const KeyRow& row) {
    switch (row.kind) {
      case RowKind::Section:
        m_out.append(static_cast<std::size_t>(row.blanksBefore), '\n');
        m_out += row.name;
        m_out += '\n';
        break;
      case RowKind::Break:
        m_out += '\n';
        break;
      case RowKind::Comment:
        m_out += row.name;
        m_out += '\n';
        break;
      case RowKind::Key:
      case RowKind::Alias:
        WriteKey(row);
        break;
      case RowKind::ReadOnly:
        break;
      case RowKind::Special:
        WriteSpecial(row);
        break;
    }
  }

  const CAppConfig_All& m_cfg;
  CString m_base;
  bool m_omit;
  std::string m_out;
};

class KeyReader {
 public:
  KeyReader(CAppConfig_All& cfg, lua_State* L, const char* path, unsigned version, bool legacyText)
      : m_cfg(cfg), L(L), m_base(path ? path : ""), m_version(version), m_utf8(!legacyText) {}

  void Run() {
    for (const KeyRow& row : KeyTable()) {
      if (!row.gate.Admits(m_version)) continue;
      switch (row.kind) {
        case RowKind::Key:
        case RowKind::ReadOnly:
          ReadKey(row);
          break;
        case RowKind::Alias:
          ReadAlias(row);
          break;
        case RowKind::Special:
          ReadSpecial(row);
          break;
        default:
          break;
      }
    }
  }

 private:
  std::string Resolve(Fmt fmt, const std::string& value) const {
    if (fmt == Fmt::ChunkPath) return ResolveStoredPath(m_base, value, m_utf8, true);
    if (fmt == Fmt::ProgPath) return ExeRelativeToAbsolute(value);
    return value;
  }

  void ReadText(const KeyRow& row, std::string* out) {
    switch (row.rule) {
      case Rule::Req:
        LuaReadString(L, row.name, out);
        break;
      case Rule::OptEmpty:
        LuaReadStringOpt(L, row.name, out, std::string());
        break;
      case Rule::Keep:
        LuaReadStringOpt(L, row.name, out);
        break;
      default:
        throw std::logic_error(row.name);
    }
    *out = Resolve(row.fmt, *out);
  }

  template <class T>
  void ReadNumber(const KeyRow& row, T* out) {
    switch (row.rule) {
      case Rule::Req:
        LuaReadInt(L, row.name, out);
        break;
      case Rule::OptZero:
        LuaReadIntOpt(L, row.name, out, 0);
        break;
      case Rule::OptAllOnes:
        LuaReadIntOpt(L, row.name, out, -1);
        break;
      case Rule::ReqZeroOrOne: {
        T value{};
        LuaReadInt(L, row.name, &value);
        if (value == 0 || value == 1) *out = value;
        break;
      }
      case Rule::ReqVoltage:
        *out = static_cast<T>(ReadVoltage(row.name));
        break;
      default:
        throw std::logic_error(row.name);
    }
  }

  // A target voltage goes to the adapter as it stands: one it does not
  // supply (60000 mV, or -5 or 2^32 + 1, which a word would turn into
  // another) refuses the whole file, naming the key, before any adapter is
  // told.
  std::int64_t ReadVoltage(const char* name) {
    LuaPushGlobal(L, name);
    if (!lua_isnumber(L, -1)) {
      lua_pop(L, 1);
      throw std::invalid_argument(name);
    }
    const double mv = lua_tonumber(L, -1);
    lua_pop(L, 1);
    const std::int64_t rounded = std::isfinite(mv) && std::fabs(mv) < 1e9 ? std::llround(mv) : -1;
    if (!quillon::IsTargetVoltageMv(rounded)) {
      char value[64];
      std::snprintf(value, sizeof value, "%.15g", mv);
      throw std::runtime_error(std::string(name) + " = " + value + " is no target voltage the adapter supplies (" +
                               quillon::TargetVoltageChoices() + ")");
    }
    return rounded;
  }

  void ReadBool(const KeyRow& row, bool* out) {
    switch (row.rule) {
      case Rule::Req:
        LuaReadBool(L, row.name, out);
        break;
      case Rule::OptTrue:
        LuaReadBoolOpt(L, row.name, out, true);
        break;
      case Rule::OptFalse:
        LuaReadBoolOpt(L, row.name, out, false);
        break;
      default:
        throw std::logic_error(row.name);
    }
  }

  void ReadKey(const KeyRow& row) {
    std::visit(
        [&](auto member) {
          using P = decltype(member);
          if constexpr (!std::is_same_v<P, std::monostate>) {
            auto* value = &(m_cfg.*member);
            using T = std::remove_cvref_t<decltype(*value)>;
            if constexpr (std::is_same_v<T, std::string>) {
              ReadText(row, value);
            } else if constexpr (std::is_same_v<T, bool>) {
              ReadBool(row, value);
            } else if constexpr (std::is_same_v<T, std::uint8_t>) {
              LuaReadByte(L, row.name, value);
            } else if constexpr (IsHistory<T>::value) {
              LuaReadHistory(L, row.name, value);
            } else {
              ReadNumber(row, value);
            }
          }
        },
        row.member);
  }

  // The partial-erase key shares its member with the offline-specific-program
  // key read just before it.
  void ReadAlias(const KeyRow& row) {
    bool* shared = &(m_cfg.*std::get<Bool CAppConfig_All::*>(row.member));
    const bool offline = m_cfg.*row.modeMember;
    bool def = *shared;
    if (!offline)
      def = row.rule != Rule::PartialEraseOffDefault;
    else if (row.rule == Rule::PartialEraseNegated)
      def = !*shared;
    LuaReadBoolOpt(L, row.name, shared, def);
  }

  void ReadSpecial(const KeyRow& row) {
    switch (row.special) {
      case Special::ExtFiles: {
        StringList files;
        LuaReadStringList(L, row.name, &files);
        // Only four channels exist; further entries are ignored.
        for (std::size_t i = 0; i < files.size() && i < std::size(m_cfg.m_extStorage); ++i)
          m_cfg.m_extStorage[i].file = ResolveStoredPath(m_base, files[i], m_utf8, true);
        break;
      }
      case Special::Rc4Record:
        Rc4InfoReadLua(m_cfg.GetRc4Info(), L);
        break;
      case Special::NotSpecial:
        break;
      default: {
        PairList rows;
        LuaReadPairTable(L, row.name, &rows);
        for (std::size_t i = 0; i < rows.size() && i < std::size(m_cfg.m_extStorage); ++i)
          SetExtField(m_cfg.m_extStorage[i], row.special, rows[i].second);
        break;
      }
    }
  }

  CAppConfig_All& m_cfg;
  lua_State* L;
  CString m_base;
  unsigned m_version;
  bool m_utf8;
};

}  // namespace

CAppConfig_All::CAppConfig_All() = default;
CAppConfig_All::CAppConfig_All(const CAppConfig_All&) = default;
CAppConfig_All& CAppConfig_All::operator=(const CAppConfig_All&) = default;
CAppConfig_All::~CAppConfig_All() = default;

void CAppConfig_All::ReadKeys(lua_State* L, const char* path, unsigned version, bool legacyText) {
  for (auto& text : m_sessionText) text.clear();
  m_sessionFlag = false;
  default_displaychip = 0;
  default_partno_index = 0;
  KeyReader(*this, L, path, version, legacyText).Run();
}

CString CAppConfig_All::DefaultFilePath() const { return GetDefaultConfigPath(kDefaultConfigNumber); }

void CAppConfig_All::ParseLua(lua_State* L, const char* path, unsigned version) {
  // Everything is read into temporaries and taken only when every key was
  // good, so a broken file leaves the settings as they were.
  if (version > kLastMigratedVersion) {
    CAppConfig_All loaded(*this);
    loaded.ReadKeys(L, path, version);
    *this = std::move(loaded);
    return;
  }
  if (m_refuseOldFormat) {
    std::fprintf(stderr, "default configuration %s has the old format %u\n", path ? path : "", version);
    throw std::invalid_argument("version");
  }
  // An older file holds only what its version knew, in the legacy code page:
  // the rest comes from the default file.
  CAppConfig_All old;
  old.ReadKeys(L, path, version, true);
  CAppConfig_All merged;
  merged.m_refuseOldFormat = true;
  const CString defaultPath = DefaultFilePath();
  merged.OpenProject(defaultPath.c_str());
  MigrateSettings(merged, old, version);
  merged.isMultiFile = isMultiFile;
  merged.m_refuseOldFormat = m_refuseOldFormat;
  *this = std::move(merged);
}

std::string CAppConfig_All::WriteChunk(const char* path, bool omitSecrets) const {
  return ChunkWriter(*this, path, omitSecrets).Run();
}

void CAppConfig_All::Write(FileIO* stream, const char* path, bool /*project*/, bool omitSecrets) {
  const std::string chunk = WriteChunk(path, omitSecrets);
  std::size_t done = 0;
  while (done < chunk.size()) {
    const int n = stream->Write(chunk.data() + done, static_cast<int>(chunk.size() - done));
    if (n <= 0) break;  // the stream records the failure for its close
    done += static_cast<std::size_t>(n);
  }
}

void CAppConfig_All::GetExtStorageDefault(int* type, int* channel) const {
  if (type) *type = klozar_default_extstorage_type;
  if (channel) *channel = klozar_default_extstorage_channel;
}

void CAppConfig_All::SetExtStorageDefault(int type, int channel) {
  klozar_default_extstorage_type = type;
  klozar_default_extstorage_channel = channel;
}

void CAppConfig_All::GetExtStorageChannel(int type, int channel, std::string* file, std::uint32_t* fileOffset,
                                          std::uint32_t* writeOffset, std::uint32_t* writeLength,
                                          std::uint32_t* readOffset, std::uint32_t* readLength) const {
  if (type != 0 || channel < 0 || channel >= kExtStorageChannels) return;
  const ExtStorageChannel& c = m_extStorage[channel];
  if (file) *file = c.file;
  if (fileOffset) *fileOffset = c.fileOffset;
  if (writeOffset) *writeOffset = c.writeOffset;
  if (writeLength) *writeLength = c.writeLength;
  if (readOffset) *readOffset = c.readOffset;
  if (readLength) *readLength = c.readLength;
}

void CAppConfig_All::SetExtStorageChannel(int type, int channel, const char* file, std::uint32_t fileOffset,
                                          std::uint32_t writeOffset, std::uint32_t writeLength,
                                          std::uint32_t readOffset, std::uint32_t readLength, std::uint32_t mask) {
  if (type != 0 || channel < 0 || channel >= kExtStorageChannels) return;
  ExtStorageChannel& c = m_extStorage[channel];
  if ((mask & 0x01) != 0) c.file = file ? file : "";
  if ((mask & 0x02) != 0) c.fileOffset = fileOffset;
  if ((mask & 0x04) != 0) c.writeOffset = writeOffset;
  if ((mask & 0x08) != 0) c.writeLength = writeLength;
  if ((mask & 0x10) != 0) c.readOffset = readOffset;
  if ((mask & 0x20) != 0) c.readLength = readLength;
}

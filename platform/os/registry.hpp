#pragma once
// The few current-user registry values the program reads and writes, kept as a
// typed key-value file under the user's configuration folder. Key paths look
// like "SOFTWARE\\Ostrel\\Quillon"; key and value names compare without regard
// to ASCII case. Tests use the in-memory store.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quillon::os {

enum class RegType {
  String,  // text (UTF-8)
  Dword,   // 32-bit number
};

struct RegValue {
  RegType type = RegType::String;
  std::string text;          // for String
  std::uint32_t number = 0;  // for Dword

  static RegValue FromString(std::string t) { return {RegType::String, std::move(t), 0}; }
  static RegValue FromDword(std::uint32_t n) { return {RegType::Dword, {}, n}; }
  friend bool operator==(const RegValue&, const RegValue&) = default;
};

class RegistryStore {
 public:
  virtual ~RegistryStore() = default;

  // Creates the key (and its parents) when missing; false on a write error.
  virtual bool CreateKey(const std::string& key) = 0;
  virtual bool KeyExists(const std::string& key) const = 0;
  // The value, or nothing when the key or the value is missing.
  virtual std::optional<RegValue> GetValue(const std::string& key, const std::string& name) const = 0;
  // Sets the value, creating the key when missing; false on a write error.
  virtual bool SetValue(const std::string& key, const std::string& name, const RegValue& value) = 0;
  // Removes the value; true when it existed and is gone.
  virtual bool DeleteValue(const std::string& key, const std::string& name) = 0;

  // Typed reads: a value of the other type counts as missing.
  std::optional<std::string> GetString(const std::string& key, const std::string& name) const;
  std::optional<std::uint32_t> GetDword(const std::string& key, const std::string& name) const;
  bool SetString(const std::string& key, const std::string& name, const std::string& text);
  bool SetDword(const std::string& key, const std::string& name, std::uint32_t number);
};

// The keys and values of one store, as a plain value. Key paths are kept as
// first written; lookups ignore ASCII case and stray backslashes.
class RegistryTree {
 public:
  // False for a key that cannot be stored (empty, control characters, ']').
  bool CreateKey(const std::string& key);
  bool KeyExists(const std::string& key) const;
  std::optional<RegValue> GetValue(const std::string& key, const std::string& name) const;
  bool SetValue(const std::string& key, const std::string& name, const RegValue& value);
  bool DeleteValue(const std::string& key, const std::string& name);

  // The text form ("[key]" lines, then "name"="text" or "name"=dword:hhhhhhhh
  // lines) and its reader; Parse gives nothing for malformed text.
  std::string Serialise() const;
  static std::optional<RegistryTree> Parse(const std::string& text);

 private:
  struct Key {
    std::string path;  // as first written
    // lower-case name -> (name as written, value)
    std::map<std::string, std::pair<std::string, RegValue>> values;
  };
  std::map<std::string, Key> m_keys;  // by normalised lower-case path
};

// Values in memory only.
class MemoryRegistryStore : public RegistryStore {
 public:
  bool CreateKey(const std::string& key) override;
  bool KeyExists(const std::string& key) const override;
  std::optional<RegValue> GetValue(const std::string& key, const std::string& name) const override;
  bool SetValue(const std::string& key, const std::string& name, const RegValue& value) override;
  bool DeleteValue(const std::string& key, const std::string& name) override;

 private:
  mutable std::mutex m_lock;
  RegistryTree m_tree;
};

// Values in a text file that every read loads afresh (another program may have
// changed it) and every write replaces atomically under a lock file, so that
// processes writing at once lose nothing. A file that cannot be parsed is read
// as empty and left untouched by reads; a write then refuses rather than
// overwrite it.
class FileRegistryStore : public RegistryStore {
 public:
  explicit FileRegistryStore(std::filesystem::path file);

  bool CreateKey(const std::string& key) override;
  bool KeyExists(const std::string& key) const override;
  std::optional<RegValue> GetValue(const std::string& key, const std::string& name) const override;
  bool SetValue(const std::string& key, const std::string& name, const RegValue& value) override;
  bool DeleteValue(const std::string& key, const std::string& name) override;

  const std::filesystem::path& File() const { return m_file; }

 private:
  std::optional<RegistryTree> Load() const;
  // Loads, applies `change` and writes back under the lock file.
  template <typename Change>
  bool Update(Change change);

  std::filesystem::path m_file;
};

// The registry file of the user: UserConfigFolder() / "registry.txt".
std::filesystem::path DefaultRegistryFile();
// The store the program uses (a FileRegistryStore on DefaultRegistryFile until
// replaced). Tests install a MemoryRegistryStore; null restores the default.
RegistryStore& CurrentUserRegistry();
void SetCurrentUserRegistry(std::shared_ptr<RegistryStore> store);

}  // namespace quillon::os

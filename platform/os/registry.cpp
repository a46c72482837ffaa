#include "platform/os/registry.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/os/os.hpp"

namespace quillon::os {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- typed helpers

std::optional<std::string> RegistryStore::GetString(const std::string& key, const std::string& name) const {
  auto v = GetValue(key, name);
  if (!v || v->type != RegType::String) return std::nullopt;
  return v->text;
}

std::optional<std::uint32_t> RegistryStore::GetDword(const std::string& key, const std::string& name) const {
  auto v = GetValue(key, name);
  if (!v || v->type != RegType::Dword) return std::nullopt;
  return v->number;
}

bool RegistryStore::SetString(const std::string& key, const std::string& name, const std::string& text) {
  return SetValue(key, name, RegValue::FromString(text));
}

bool RegistryStore::SetDword(const std::string& key, const std::string& name, std::uint32_t number) {
  return SetValue(key, name, RegValue::FromDword(number));
}

// ---------------------------------------------------------------- the tree

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// "\\A\\\\B\\" -> "A\\B"; nothing for a key that cannot be stored.
std::optional<std::string> NormaliseKey(const std::string& key) {
  std::string out;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (c < 0x20 || c == 0x7F || c == ']') return std::nullopt;
    if (c == '\\') {
      if (!out.empty() && out.back() != '\\') out.push_back('\\');
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  if (out.empty()) return std::nullopt;
  return out;
}

std::string Quote(const std::string& text) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text starting at line[pos] == '"'; pos ends after the quote.
std::optional<std::string> Unquote(const std::string& line, std::size_t& pos) {
  if (pos >= line.size() || line[pos] != '"') return std::nullopt;
  std::string out;
  for (++pos; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++pos >= line.size()) return std::nullopt;
    switch (line[pos]) {
      case '\\':
        out.push_back('\\');
        break;
      case '"':
        out.push_back('"');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'x': {
        if (pos + 2 >= line.size()) return std::nullopt;
        const int hi = HexDigit(line[pos + 1]), lo = HexDigit(line[pos + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        pos += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

bool RegistryTree::CreateKey(const std::string& key) {
  auto path = NormaliseKey(key);
  if (!path) return false;
  auto& k = m_keys[Lower(*path)];
  if (k.path.empty()) k.path = *path;
  return true;
}

bool RegistryTree::KeyExists(const std::string& key) const {
  auto path = NormaliseKey(key);
  if (!path) return false;
  const std::string lower = Lower(*path);
  auto it = m_keys.lower_bound(lower);
  if (it == m_keys.end()) return false;
  // The key itself, or a key below it (creating a key creates its parents).
  return it->first == lower || it->first.compare(0, lower.size() + 1, lower + "\\") == 0;
}

std::optional<RegValue> RegistryTree::GetValue(const std::string& key, const std::string& name) const {
  auto path = NormaliseKey(key);
  if (!path) return std::nullopt;
  auto k = m_keys.find(Lower(*path));
  if (k == m_keys.end()) return std::nullopt;
  auto v = k->second.values.find(Lower(name));
  if (v == k->second.values.end()) return std::nullopt;
  return v->second.second;
}

bool RegistryTree::SetValue(const std::string& key, const std::string& name, const RegValue& value) {
  auto path = NormaliseKey(key);
  if (!path) return false;
  auto& k = m_keys[Lower(*path)];
  if (k.path.empty()) k.path = *path;
  auto& slot = k.values[Lower(name)];
  if (slot.first.empty()) slot.first = name;
  slot.second = value;
  return true;
}

bool RegistryTree::DeleteValue(const std::string& key, const std::string& name) {
  auto path = NormaliseKey(key);
  if (!path) return false;
  auto k = m_keys.find(Lower(*path));
  if (k == m_keys.end()) return false;
  return k->second.values.erase(Lower(name)) > 0;
}

std::string RegistryTree::Serialise() const {
  std::string out = "# Quillon settings of the current user\n";
  for (const auto& [lower, key] : m_keys) {
    out += "\n[" + key.path + "]\n";
    for (const auto& [lowerName, entry] : key.values) {
      out += Quote(entry.first) + "=";
      if (entry.second.type == RegType::Dword) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", entry.second.number);
        out += buf;
      } else {
        out += Quote(entry.second.text);
      }
      out += "\n";
    }
  }
  return out;
}

std::optional<RegistryTree> RegistryTree::Parse(const std::string& text) {
  RegistryTree tree;
  std::string current;  // key of the lines that follow; none before the first
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#' || line[start] == ';') continue;
    std::size_t end = line.find_last_not_of(" \t");
    if (line[start] == '[') {
      if (line[end] != ']') return std::nullopt;
      const std::string key = line.substr(start + 1, end - start - 1);
      if (!tree.CreateKey(key)) return std::nullopt;
      current = key;
      continue;
    }
    if (current.empty()) return std::nullopt;
    std::size_t pos = start;
    auto name = Unquote(line, pos);
    if (!name || pos >= line.size() || line[pos] != '=') return std::nullopt;
    ++pos;
    const std::string rest = line.substr(pos, end + 1 - pos);
    RegValue value;
    if (!rest.empty() && rest[0] == '"') {
      std::size_t p = 0;
      auto data = Unquote(rest, p);
      if (!data || p != rest.size()) return std::nullopt;
      value = RegValue::FromString(*data);
    } else if (rest.size() == 6 + 8 && Lower(rest.substr(0, 6)) == "dword:") {
      std::uint32_t n = 0;
      for (std::size_t i = 6; i < rest.size(); ++i) {
        const int d = HexDigit(rest[i]);
        if (d < 0) return std::nullopt;
        n = n << 4 | static_cast<std::uint32_t>(d);
      }
      value = RegValue::FromDword(n);
    } else {
      return std::nullopt;
    }
    tree.SetValue(current, *name, value);
  }
  return tree;
}

// ---------------------------------------------------------------- memory store

bool MemoryRegistryStore::CreateKey(const std::string& key) {
  std::lock_guard lock(m_lock);
  return m_tree.CreateKey(key);
}

bool MemoryRegistryStore::KeyExists(const std::string& key) const {
  std::lock_guard lock(m_lock);
  return m_tree.KeyExists(key);
}

std::optional<RegValue> MemoryRegistryStore::GetValue(const std::string& key, const std::string& name) const {
  std::lock_guard lock(m_lock);
  return m_tree.GetValue(key, name);
}

bool MemoryRegistryStore::SetValue(const std::string& key, const std::string& name, const RegValue& value) {
  std::lock_guard lock(m_lock);
  return m_tree.SetValue(key, name, value);
}

bool MemoryRegistryStore::DeleteValue(const std::string& key, const std::string& name) {
  std::lock_guard lock(m_lock);
  return m_tree.DeleteValue(key, name);
}

// ---------------------------------------------------------------- file store

namespace {

// A writer waits this long for another writer at most.
constexpr auto kWriteLockWait = std::chrono::milliseconds(5000);

// The whole file, or nothing when it cannot be read; a missing file is empty.
std::optional<std::string> ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    return fs::exists(file, ec) || ec ? std::nullopt : std::optional<std::string>(std::string());
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

class FileLock {
 public:
  explicit FileLock(const fs::path& file) {
    m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + kWriteLockWait;
    while (true) {
      if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_locked = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      if (std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~FileLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Locked() const { return m_locked; }

 private:
  int m_fd = -1;
  bool m_locked = false;
};

// Writes through a temporary file in the same folder and renames it over the
// target, so a reader sees the old or the new file, never a part.
bool ReplaceFile(const fs::path& file, const std::string& text) {
  std::string tmpl = (file.parent_path() / (file.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(name.data(), file.c_str()) != 0) ok = false;
  if (!ok) ::unlink(name.data());
  return ok;
}

}  // namespace

FileRegistryStore::FileRegistryStore(fs::path file) : m_file(std::move(file)) {}

std::optional<RegistryTree> FileRegistryStore::Load() const {
  auto text = ReadWhole(m_file);
  if (!text) return std::nullopt;
  return RegistryTree::Parse(*text);
}

template <typename Change>
bool FileRegistryStore::Update(Change change) {
  if (m_file.empty()) return false;
  std::error_code ec;
  fs::create_directories(m_file.parent_path(), ec);
  FileLock lock(m_file.string() + ".lock");
  if (!lock.Locked()) return false;
  auto tree = Load();
  if (!tree) return false;  // never overwrite a file we cannot read
  if (!change(*tree)) return false;
  return ReplaceFile(m_file, tree->Serialise());
}

bool FileRegistryStore::CreateKey(const std::string& key) {
  if (auto tree = Load(); tree && tree->KeyExists(key)) return true;  // nothing to write
  return Update([&](RegistryTree& t) { return t.CreateKey(key); });
}

bool FileRegistryStore::KeyExists(const std::string& key) const {
  auto tree = Load();
  return tree && tree->KeyExists(key);
}

std::optional<RegValue> FileRegistryStore::GetValue(const std::string& key, const std::string& name) const {
  auto tree = Load();
  if (!tree) return std::nullopt;
  return tree->GetValue(key, name);
}

bool FileRegistryStore::SetValue(const std::string& key, const std::string& name, const RegValue& value) {
  return Update([&](RegistryTree& t) { return t.SetValue(key, name, value); });
}

bool FileRegistryStore::DeleteValue(const std::string& key, const std::string& name) {
  return Update([&](RegistryTree& t) { return t.DeleteValue(key, name); });
}

// ---------------------------------------------------------------- the user's store

fs::path DefaultRegistryFile() {
  const auto folder = UserConfigFolder();
  return folder.empty() ? fs::path() : folder / "registry.txt";
}

namespace {
std::mutex g_currentLock;
std::shared_ptr<RegistryStore> g_current;
}  // namespace

RegistryStore& CurrentUserRegistry() {
  std::lock_guard lock(g_currentLock);
  if (!g_current) g_current = std::make_shared<FileRegistryStore>(DefaultRegistryFile());
  return *g_current;
}

void SetCurrentUserRegistry(std::shared_ptr<RegistryStore> store) {
  std::lock_guard lock(g_currentLock);
  g_current = std::move(store);
}

}  // namespace quillon::os

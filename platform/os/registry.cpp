#include "platform/os/registry.hpp"

#include "platform/os/os.hpp"

namespace quillon::os {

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

// Filled in shortly; until then the stores keep nothing.
bool MemoryRegistryStore::CreateKey(const std::string&) { return false; }
bool MemoryRegistryStore::KeyExists(const std::string&) const { return false; }
std::optional<RegValue> MemoryRegistryStore::GetValue(const std::string&, const std::string&) const { return {}; }
bool MemoryRegistryStore::SetValue(const std::string&, const std::string&, const RegValue&) { return false; }
bool MemoryRegistryStore::DeleteValue(const std::string&, const std::string&) { return false; }

FileRegistryStore::FileRegistryStore(std::filesystem::path file) : m_file(std::move(file)) {}
bool FileRegistryStore::CreateKey(const std::string&) { return false; }
bool FileRegistryStore::KeyExists(const std::string&) const { return false; }
std::optional<RegValue> FileRegistryStore::GetValue(const std::string&, const std::string&) const { return {}; }
bool FileRegistryStore::SetValue(const std::string&, const std::string&, const RegValue&) { return false; }
bool FileRegistryStore::DeleteValue(const std::string&, const std::string&) { return false; }

std::filesystem::path DefaultRegistryFile() { return UserConfigFolder() / "registry.txt"; }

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

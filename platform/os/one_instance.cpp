#include "platform/os/one_instance.hpp"

#include <stdexcept>

namespace {

// Cuts UTF-8 text to at most `chars` characters, never inside a character.
std::string CutCharacters(const std::string& text, std::size_t chars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) {  // a character starts here
      if (count == chars) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

}  // namespace

COneInstance2::~COneInstance2() {
  // A destructor must not throw: a refused release here only means the lock
  // is no longer ours.
  try {
    COneInstance2::Unlock();
  } catch (const std::exception&) {
  }
  COneInstance2::Close();
}

void COneInstance2::SetName(const std::string& baseText) {
  m_szName = CutCharacters(baseText + kNameSuffix, kMaxNameLength);
}

void COneInstance2::Open() {
  if (m_hMutexOneInstance || m_nLockCount != 0) return;
  auto handle = std::make_unique<quillon::os::NamedMutex>();
  if (handle->Open(m_szName)) m_hMutexOneInstance = std::move(handle);
}

void COneInstance2::Close() { m_hMutexOneInstance.reset(); }

bool COneInstance2::Wait(std::uint32_t ms) {
  if (!m_hMutexOneInstance) {
    m_nLockCount = 0;
    return false;
  }
  if (m_hMutexOneInstance->Wait(ms) != quillon::os::WaitResult::Acquired) return false;
  ++m_nLockCount;
  return true;
}

int COneInstance2::Unlock() {
  if (m_nLockCount == 0) return 0;
  --m_nLockCount;
  if (!m_hMutexOneInstance || !m_hMutexOneInstance->Release())
    throw std::runtime_error("ReleaseMutex(m_hMutexOneInstance)");
  return 1;
}

bool COneInstance2::Lock(std::uint32_t ms) {
  Open();
  const bool acquired = Wait(ms);
  if (!acquired) Close();
  return acquired;
}

int COneInstance2::UnlockAndClose() {
  const int result = Unlock();
  Close();
  return result;
}

bool COneInstance2::IsLocked() const { return m_nLockCount != 0; }

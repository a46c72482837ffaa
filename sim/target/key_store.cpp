#include "sim/target/key_store.hpp"

#include <algorithm>
#include <cctype>

#include "target/include/security_regs.h"

namespace quillon::sim {

namespace {

struct FamilyKeyStore {
  const char* family;
  KeyStorePlacement placement;
};

// The families whose chips have a key store, and the clock each one needs first.
constexpr FamilyKeyStore kFamilies[] = {
    {"Krivax", {0x40035000u, 0x40000204u, 13, 8}},   {"Rozvek", {0x40035000u, 0x40000204u, 13, 8}},
    {"Hozmar", {0x40035000u, 0x40000204u, 13, 8}},   {"Yoxmer", {0x40220000u, 0x40001268u, 0, 16}},
    {"Nivzoran", {0x40220000u, 0x40001268u, 0, 16}}, {"Zelvix", {0x40220000u, 0x40001268u, 0, 16}},
};

bool SameName(const std::string& a, const char* b) {
  const std::string other(b);
  return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<KeyStorePlacement> KeyStoreOfFamily(const std::string& family) {
  for (const FamilyKeyStore& f : kFamilies)
    if (SameName(family, f.family)) return f.placement;
  return std::nullopt;
}

KeyStore::KeyStore(KeyStorePlacement placement, uint32_t resetStatus, uint32_t factorySlots)
    : place_(placement), resetStatus_(resetStatus), status_(resetStatus), written_(factorySlots) {}

uint32_t KeyStore::Read(uint32_t address, bool clocked, uint64_t nowNs) const {
  if (!clocked) return 0;
  const uint32_t off = address - place_.base;
  switch (off) {
    case KS_REG_CTL:
      return control_;
    case KS_REG_STS:
      return status_ | (nowNs < busyUntil_ ? KS_STS_BUSY : 0u);
    case KS_REG_INFO:
      return written_;
    default:
      break;
  }
  // The request words read back what was written.
  if (off >= KS_REQ_FLAGS && off < KS_REQ_FLAGS + 4 * request_.size()) return request_[(off - KS_REQ_FLAGS) / 4];
  return 0;
}

void KeyStore::Write(uint32_t address, uint32_t value, bool clocked, uint64_t nowNs) {
  if (!clocked) return;
  const uint32_t off = address - place_.base;
  const bool request = off >= KS_REQ_FLAGS && off < KS_REQ_FLAGS + 4 * request_.size();
  if (off != KS_REG_CTL && !request) return;
  if (nowNs < busyUntil_) {
    // Nothing reaches a busy store: the write is lost and the caller learns of it
    // from the next command.
    overrun_ = true;
    if (off == KS_REG_CTL) status_ |= KS_STS_EFAIL;
    return;
  }
  if (request) {
    request_[(off - KS_REQ_FLAGS) / 4] = value;
    return;
  }
  control_ = value;
  if (value != KS_CTL_INIT && value != KS_CTL_WRITE) return;
  busyUntil_ = nowNs + (value == KS_CTL_INIT ? kStartNs : kWriteNs);
  if (overrun_) {
    overrun_ = false;
    status_ |= KS_STS_EFAIL;
    return;
  }
  Command(value);
}

void KeyStore::Command(uint32_t command) {
  if (command == KS_CTL_INIT) {
    status_ = KS_STS_READY;
    return;
  }
  // {flags, (slot << 20) | metadata, eight key words}: a slot is written once.
  const uint32_t slot = (request_[1] >> 20) & 0x1Fu;
  if (!(status_ & KS_STS_READY) || slot >= place_.slots || (written_ & (1u << slot))) {
    status_ |= KS_STS_EFAIL;
    return;
  }
  status_ &= ~KS_STS_EFAIL;
  Slot& s = slots_[slot];
  s.flags = request_[0];
  s.meta = request_[1];
  std::copy(request_.begin() + 2, request_.end(), s.key.begin());
  written_ |= 1u << slot;
}

bool KeyStore::StoreRequest(const std::array<uint32_t, 10>& request) {
  if (!place_.base) return false;
  if (!(status_ & KS_STS_READY)) Command(KS_CTL_INIT);
  overrun_ = false;
  busyUntil_ = 0;
  request_ = request;
  control_ = KS_CTL_WRITE;
  status_ &= ~KS_STS_EFAIL;
  Command(KS_CTL_WRITE);
  return !(status_ & KS_STS_EFAIL);
}

std::optional<KeyStore::Slot> KeyStore::SlotContent(uint32_t slot) const {
  auto it = slots_.find(slot);
  if (it == slots_.end()) return std::nullopt;
  return it->second;
}

}  // namespace quillon::sim

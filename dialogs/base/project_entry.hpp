#pragma once
// Reading a project container's sub-file of a length not known beforehand.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/os/cstring.hpp"

namespace quillon::dialogs {

// The first maxSize bytes (or fewer) of a project container's sub-file; nothing
// for a path that is no container or a missing sub-file.
std::optional<std::vector<uint8_t>> ReadProjectEntryAtMost(const CString& container, const char* tag, size_t maxSize);

}  // namespace quillon::dialogs

#pragma once
// The string tables compiled into the program (generated at configure time
// from resources/strings).
#include <cstddef>

#include "platform/text/string_files.hpp"

namespace quillon::text::detail {
extern const EmbeddedFile kEmbeddedStrings[];
extern const std::size_t kEmbeddedStringCount;
}  // namespace quillon::text::detail

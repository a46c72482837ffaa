#pragma once
// The dialog and menu templates compiled into the program (generated at
// configure time from resources/dialogs and resources/menus).
#include <cstddef>

#include "platform/text/string_files.hpp"

namespace quillon::ui::detail {
extern const text::EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;
}  // namespace quillon::ui::detail

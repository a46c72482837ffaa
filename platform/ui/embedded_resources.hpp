#pragma once
// The resource files compiled into the program (generated at configure time
// from resources/strings, resources/dialogs and resources/menus).
#include <cstddef>

namespace ui::detail {
struct EmbeddedFile {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};
extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;
}  // namespace ui::detail

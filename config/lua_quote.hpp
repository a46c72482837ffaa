#pragma once
// Quoting texts into a Lua chunk so that no content can end its string early
// and inject code: long brackets of a level the content cannot close, with a
// leading line feed kept, or an escaped string for bytes a long bracket
// cannot carry (carriage returns and zero bytes).
#include <string>
#include <string_view>

namespace quillon::config {

// "[==[text]==]" for ordinary text, which is what existing files hold.
std::string QuoteLuaText(std::string_view text);

}  // namespace quillon::config

#include "link/cice_exception.hpp"

namespace quillon::link {

namespace {
std::string Cut(const std::string& text) {
  if (text.size() <= CICEException::kMaxText) return text;
  std::size_t n = CICEException::kMaxText;
  // Never split a UTF-8 sequence: back up over continuation bytes.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}
}  // namespace

CICEException::CICEException(const std::string& text, int code) : text_(Cut(text)), code_(code) {}
CICEException::CICEException(const std::string& text) : CICEException(text, 0) {}

}  // namespace quillon::link

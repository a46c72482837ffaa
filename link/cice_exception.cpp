/*
 * Stores the text and code of an error; text alone means code 0.
 */
#include "link/cice_exception.hpp"

namespace quillon::link {

CICEException::CICEException(const std::string& text, int code) : text_(text), code_(code) {}
CICEException::CICEException(const std::string& text) : CICEException(text, 0) {}

}  // namespace quillon::link

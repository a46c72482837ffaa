#pragma once
// The link to the adapter failed: a request not sent, its answer not come in
// time or not understood. Unlike an error the adapter or the chip answers
// with, it says nothing of what the chip did with the request.
#include "link/cice_exception.hpp"

namespace quillon::link {

class LinkFailure : public CICEException {
 public:
  explicit LinkFailure(const std::string& text) : CICEException(text) {}
};

}  // namespace quillon::link

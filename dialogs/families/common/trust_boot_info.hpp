#pragma once
// The trusted boot code (KaBL2) information a window writes beside its APROM
// image: whether it is written, the file it came from, its bytes and where it
// goes in flash. The windows keep it in settings of their own; the dialog that
// edits it is the same for all of them.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/ui.hpp"

namespace quillon::families {

struct TrustBootInfo {
  bool enabled = false;
  CString path;
  std::vector<uint8_t> info;
  // None: the dialog offers its own default place.
  std::optional<uint32_t> offset;
};

// Runs the trusted-boot-code dialog over what the window holds: the box, the
// file and its bytes only once the window has taken a file (before that the
// dialog starts empty). flashSize bounds where the information may go. On OK
// held becomes what the dialog left and true is returned; a cancel changes
// nothing.
bool EditTrustBootInfo(CWnd* parent, uint32_t flashSize, TrustBootInfo& held);

}  // namespace quillon::families

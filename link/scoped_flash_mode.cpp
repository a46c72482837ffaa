#include "link/scoped_flash_mode.hpp"

#include <exception>

#include "link/image_file_target.hpp"
#include "link/protocol.hpp"

namespace quillon::link {

ScopedFlashMode::ScopedFlashMode(CICE* adapter, int m, const char* text, const ImageFileKey* key)
    : ice(adapter), mode(m), exceptionsAtStart_(std::uncaught_exceptions()) {
  if (!ice) {
    failed = true;
    return;
  }
  try {
    ice->SetFlashMode(mode, text, nullptr, 0, key);
  } catch (const CICEException& e) {
    failed = true;
    linkLost = mode != proto::kFlashModeImageFile && ice->GetLastCmdError() == -1;
    error = e.GetText();
  }
}

ScopedFlashMode::~ScopedFlashMode() { End(); }

void ScopedFlashMode::End() {
  if (ended_ || !ice) return;
  ended_ = true;
  // Each step is tried on its own: a failed close must not leave the adapter in the mode.
  if (mode == proto::kFlashModeImageFile) {
    if (std::uncaught_exceptions() > exceptionsAtStart_) ImageFileTarget::Instance().Discard();
    try {
      ice->SetFlashMode(proto::kFlashModeClose);
    } catch (const CICEException&) {
    }
  }
  try {
    ice->SetFlashMode(proto::kFlashModeTarget);
  } catch (const CICEException&) {
  }
}

}  // namespace quillon::link

#pragma once
// Holds the adapter in a flash mode for a scope and always returns it to mode 0
// (closing the image file first when it was mode 512), also while unwinding.
#include <string>

#include "link/cice.hpp"

namespace quillon::link {

class ScopedFlashMode {
 public:
  // A refusal or link error is recorded in failed instead of thrown.
  ScopedFlashMode(CICE* ice, int mode, const char* text = nullptr, const ImageFileKey* key = nullptr);
  ~ScopedFlashMode();
  ScopedFlashMode(const ScopedFlashMode&) = delete;
  ScopedFlashMode& operator=(const ScopedFlashMode&) = delete;

  // Ends the mode now; later calls and the destructor do nothing more. An image file
  // (mode 512) left while an exception unwinds is dropped, not put in place half-written.
  void End();

  CICE* ice;
  bool failed = false;
  // The failure was the link's own (the adapter gone), not the adapter refusing
  // the mode; error holds its text.
  bool linkLost = false;
  std::string error;
  int mode;

 private:
  bool ended_ = false;
  int exceptionsAtStart_;
};

}  // namespace quillon::link

using quillon::link::ScopedFlashMode;

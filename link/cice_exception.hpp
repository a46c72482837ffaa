#pragma once
// The error of every adapter, target, flash-controller and runner operation.
#include <string>

namespace quillon::link {

class CICEException {
 public:
  // code 0: link fault (a slower clock may cure it); 1: report and disconnect;
  // 2: the chip refuses (locked, wrong device).
  CICEException(const std::string& text, int code);
  explicit CICEException(const std::string& text);
  CICEException(const CICEException&) = default;
  CICEException& operator=(const CICEException&) = default;
  virtual ~CICEException() = default;

  virtual const char* GetText() const { return text_.c_str(); }
  virtual int GetCode() const { return code_; }

 private:
  // Kept whole: a reason that names a long path or several regions is no use
  // with its end cut off.
  std::string text_;
  int code_ = 0;
};

}  // namespace quillon::link

using quillon::link::CICEException;

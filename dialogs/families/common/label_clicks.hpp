#pragma once
// The clicks on a window's "File Name:" labels, which do nothing visible: each
// label adds its own character, the last 32 are kept, and a fixed sequence of
// them at the end asks for the adapter firmware to come from the APROM file.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillon::families {

class LabelClickBuffer {
 public:
  static constexpr size_t kKept = 32;
  explicit LabelClickBuffer(std::string_view sequence) : m_sequence(sequence) {}
  // Adds a label's character; true when the clicks now end with the sequence.
  bool Click(char label);
  const std::string& Clicks() const { return m_clicks; }

 private:
  std::string m_sequence;
  std::string m_clicks;
};

}  // namespace quillon::families

#include "dialogs/families/common/label_clicks.hpp"

namespace quillon::families {

bool LabelClickBuffer::Click(char label) {
  m_clicks.push_back(label);
  if (m_clicks.size() > kKept) m_clicks.erase(0, m_clicks.size() - kKept);
  return !m_sequence.empty() && m_clicks.size() >= m_sequence.size() &&
         m_clicks.compare(m_clicks.size() - m_sequence.size(), m_sequence.size(), m_sequence) == 0;
}

}  // namespace quillon::families

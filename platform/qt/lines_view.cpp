#include "platform/qt/lines_view.hpp"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <vector>

namespace quillon::ui {
namespace {

// A line without the line break it carries.
QString Drawn(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

// The text's lines, each with its line break, as a line source.
std::shared_ptr<LineSource> SplitText(const std::string& text) {
  auto pieces = std::make_shared<std::vector<std::string>>();
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = text.find('\n', from);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    pieces->push_back(text.substr(from, next - from));
    from = next;
  }
  auto source = std::make_shared<LineSource>();
  source->count = pieces->size();
  source->line = [pieces](size_t i) { return (*pieces)[i]; };
  return source;
}

}  // namespace

LinesView::LinesView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  verticalScrollBar()->setSingleStep(1);
}

void LinesView::SetContent(std::shared_ptr<const LineSource> lines, const std::string& text) {
  m_textLines = lines ? nullptr : SplitText(text);
  m_lines = lines ? std::move(lines) : m_textLines;
  m_anchor = m_current = -1;
  m_widest = 0;
  UpdateScrollBars();
  viewport()->update();
}

int LinesView::LineCount() const { return m_lines ? static_cast<int>(m_lines->count) : 0; }

QString LinesView::Line(int index) const {
  if (index < 0 || index >= LineCount()) return {};
  return Drawn(m_lines->line(static_cast<size_t>(index)));
}

QString LinesView::toPlainText() const {
  QString out;
  for (int i = 0; i < LineCount(); ++i) {
    if (i) out += '\n';
    out += Line(i);
  }
  return out;
}

std::pair<int, int> LinesView::Selection() const {
  if (m_anchor < 0 || m_current < 0) return {-1, -1};
  return {std::min(m_anchor, m_current), std::max(m_anchor, m_current)};
}

void LinesView::SelectAll() {
  if (LineCount() == 0) return;
  m_anchor = 0;
  m_current = LineCount() - 1;
  viewport()->update();
}

void LinesView::CopySelection() const {
  const auto [first, last] = Selection();
  if (first < 0) return;
  QString text;
  for (int i = first; i <= last; ++i) text += Line(i) + '\n';
  QApplication::clipboard()->setText(text);
}

int LinesView::LineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

int LinesView::RowAt(int y) const {
  const int row = verticalScrollBar()->value() + y / LineHeight();
  return std::clamp(row, 0, std::max(0, LineCount() - 1));
}

void LinesView::UpdateScrollBars() {
  const int shown = std::max(1, viewport()->height() / LineHeight());
  verticalScrollBar()->setRange(0, std::max(0, LineCount() - shown));
  verticalScrollBar()->setPageStep(shown);
  horizontalScrollBar()->setRange(0, std::max(0, m_widest - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void LinesView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QFontMetrics metrics = fontMetrics();
  const int height = LineHeight(), first = verticalScrollBar()->value();
  const int x = 2 - horizontalScrollBar()->value();
  const auto [selFirst, selLast] = Selection();
  const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
  int widest = m_widest;
  for (int row = first, y = 0; row < LineCount() && y < viewport()->height(); ++row, y += height) {
    const QString line = Line(row);
    const bool selected = row >= selFirst && row <= selLast;
    if (selected) painter.fillRect(0, y, viewport()->width(), height, palette().color(group, QPalette::Highlight));
    painter.setPen(palette().color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter.drawText(x, y + metrics.ascent(), line);
    widest = std::max(widest, metrics.horizontalAdvance(line) + 4);
  }
  if (widest != m_widest) {
    m_widest = widest;
    UpdateScrollBars();
  }
}

void LinesView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void LinesView::mousePressEvent(QMouseEvent* event) {
  if (LineCount() == 0) return;
  if (event->button() == Qt::LeftButton) {
    const int row = RowAt(static_cast<int>(event->position().y()));
    if (!(event->modifiers() & Qt::ShiftModifier) || m_anchor < 0) m_anchor = row;
    m_current = row;
    viewport()->update();
  }
}

void LinesView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0) return;
  m_current = RowAt(static_cast<int>(event->position().y()));
  viewport()->update();
}

void LinesView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopySelection();
  } else if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else {
    QAbstractScrollArea::keyPressEvent(event);  // the scroll keys
  }
}

void LinesView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(QStringLiteral("Copy"));
  copy->setEnabled(Selection().first >= 0);
  QAction* all = menu.addAction(QStringLiteral("Select All"));
  all->setEnabled(LineCount() > 0);
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == copy) CopySelection();
  if (chosen == all) SelectAll();
}

void LinesView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    m_widest = 0;
    UpdateScrollBars();
  }
}

}  // namespace quillon::ui

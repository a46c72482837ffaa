#pragma once
// The read-only text view of the Qt window system: it draws only the lines on
// screen, asking its line source for each as it paints, so a view of a whole
// flash's hex dump costs what one screen of it costs. Rows are selected with the
// mouse (or all with Ctrl+A) and copied with Ctrl+C or the context menu.
#include <QAbstractScrollArea>
#include <QString>
#include <memory>
#include <string>

#include "platform/ui/window.hpp"

namespace quillon::ui {

class LinesView : public QAbstractScrollArea {
 public:
  explicit LinesView(QWidget* parent = nullptr);

  // The lines to show: the source's, or else the text's.
  void SetContent(std::shared_ptr<const LineSource> lines, const std::string& text);
  int LineCount() const;
  // A line as drawn (without its line break).
  QString Line(int index) const;
  // All lines, each ended by "\n" but the last.
  QString toPlainText() const;
  // The rows selected, first and last (both -1 when none).
  std::pair<int, int> Selection() const;
  void SelectAll();
  void CopySelection() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int RowAt(int y) const;
  int LineHeight() const;
  void UpdateScrollBars();

  std::shared_ptr<const LineSource> m_lines;
  std::shared_ptr<LineSource> m_textLines;  // the text's lines when there is no source
  int m_anchor = -1, m_current = -1;
  int m_widest = 0;  // pixels: the widest line drawn so far, for the horizontal bar
};

}  // namespace quillon::ui

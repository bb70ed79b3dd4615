#pragma once

#include <QAbstractScrollArea>
#include <QWidget>

#include "core/clock.h"

namespace tolvane {

// A thin scrollbar of its own over a list: thumb 5 thick, white at 30 %, shown while the mouse is over the
// area, otherwise only while the list scrolls, fading out 900 ms after the last scroll. The list's own
// scrollbar is switched off.
class AppScrollbar : public QWidget {
  Q_OBJECT
 public:
  explicit AppScrollbar(QAbstractScrollArea* list, QWidget* parent = nullptr);
  bool isHovered() const { return hovered_; }
  bool thumbShown() const { return opacity_ > 0; }
  // The thumb's rectangle in this widget, empty when the list does not scroll.
  QRectF thumbRect() const;

 protected:
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  class Thumb;
  void scrolled();
  QAbstractScrollArea* list_;
  Thumb* thumb_;
  ClockTimer fade_;
  void fadeOut();
  bool hovered_ = false;
  double opacity_ = 0;
  double dragOffset_ = -1;
};

}  // namespace tolvane

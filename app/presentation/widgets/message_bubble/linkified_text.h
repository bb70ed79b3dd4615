#pragma once

// Message text with its web links clickable, in one selectable area over all its lines. A click opens the
// link (trailing punctuation trimmed, "https://" added to a bare "www.") with the system's handler, and
// only when it is a web link.

#include <QColor>
#include <QLabel>
#include <QString>

namespace tolvane {

class LinkifiedText : public QLabel {
  Q_OBJECT
 public:
  LinkifiedText(const QString& text, const QColor& textColor, const QColor& linkColor, QWidget* parent = nullptr);

  // The rich text of `text`: escaped plain runs, links as anchors, an empty line kept by a zero-width space.
  static QString html(const QString& text, const QColor& linkColor);
  // Where a click on the link `matched` goes; none for anything but http(s).
  static std::optional<QUrl> target(const QString& matched);

  // As wide as the longest line unwrapped: the bubble is only as wide as its text needs, and the text wraps
  // only where the bubble's limit is reached. (A wrapping label's own hint is a narrow, squarish block.)
  QSize sizeHint() const override;

 Q_SIGNALS:
  void linkOpened(const QUrl& url);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  mutable QSize natural_;  // invalid until measured
};

}  // namespace tolvane

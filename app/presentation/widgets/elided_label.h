#pragma once

// Plain text on at most `maxLines` lines, the last one cut with an ellipsis when the text is longer. Text
// from outside is never read as markup here.

#include <QColor>
#include <QWidget>

namespace tolvane {

class ElidedLabel : public QWidget {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text = {}, int maxLines = 1, QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return text_; }
  void setMaxLines(int lines);
  void setColor(const QColor& color);
  void setAlignment(Qt::Alignment alignment);
  // The text as drawn at `width` (with the ellipsis when cut), line by line.
  QStringList linesFor(int width) const;
  // Characters laid out by every label of the process so far: what their text has cost, which stays in
  // proportion to what they show, however long the texts they were given.
  static qint64 laidOutCharacters();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* event) override;

 private:
  QString text_;
  int maxLines_;
  QColor color_;
  Qt::Alignment alignment_ = Qt::AlignLeft;
};

}  // namespace tolvane

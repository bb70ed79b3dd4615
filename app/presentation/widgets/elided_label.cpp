#include "presentation/widgets/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace tolvane {

ElidedLabel::ElidedLabel(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), maxLines_(std::max(1, maxLines)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void ElidedLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void ElidedLabel::setMaxLines(int lines) {
  maxLines_ = std::max(1, lines);
  updateGeometry();
  update();
}

void ElidedLabel::setColor(const QColor& color) {
  color_ = color;
  update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

QStringList ElidedLabel::linesFor(int width) const {
  QStringList lines;
  if (text_.isEmpty() || width <= 0) return lines;
  const QFontMetrics metrics(font());
  // Line breaks in the text count; each paragraph wraps at word boundaries.
  QString remaining = text_;
  remaining.replace(QLatin1Char('\r'), QString());
  QTextLayout layout(remaining, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (lines.size() == maxLines_ - 1) {
      // The last allowed line takes the rest of the text and is elided.
      QString rest = remaining.mid(line.textStart()).simplified();
      lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
      break;
    }
    lines.append(remaining.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines;
}

int ElidedLabel::heightForWidth(int width) const {
  const int count = std::max<int>(1, static_cast<int>(linesFor(width).size()));
  return count * QFontMetrics(font()).lineSpacing();
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  const int natural = metrics.horizontalAdvance(text_) + 2;
  const int width = std::min(natural, 360);
  return {width, heightForWidth(width)};
}

QSize ElidedLabel::minimumSizeHint() const {
  return {0, QFontMetrics(font()).lineSpacing()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
  p.setFont(font());
  const int spacing = QFontMetrics(font()).lineSpacing();
  const QStringList lines = linesFor(width());
  for (int i = 0; i < lines.size(); ++i) {
    p.drawText(QRect(0, i * spacing, width(), spacing), int(alignment_ | Qt::AlignVCenter) | Qt::TextSingleLine,
               lines[i]);
  }
}

void ElidedLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

}  // namespace tolvane

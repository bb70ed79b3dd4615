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

namespace {

qint64 elidedLabelLaidOut = 0;

// The most of a text that `lines` lines of `width` pixels can show. No character that takes room is narrower
// than a pixel, so twice as many code units as pixels (with room for marks that take none) always fill a line;
// text past that is never laid out, however long the text is.
qsizetype elidedLabelShownLength(const QString& text, int width, int lines) {
  const qint64 budget = qint64(lines) * (2 * qint64(std::max(width, 0)) + 16);
  if (text.size() <= budget) return text.size();
  qsizetype cut = qsizetype(budget);
  if (text.at(cut - 1).isHighSurrogate()) --cut;
  return cut;
}

}  // namespace

qint64 ElidedLabel::laidOutCharacters() { return elidedLabelLaidOut; }

QStringList ElidedLabel::linesFor(int width) const {
  QStringList lines;
  if (text_.isEmpty() || width <= 0) return lines;
  const QFontMetrics metrics(font());
  const qsizetype shown = elidedLabelShownLength(text_, width, maxLines_);
  const bool cut = shown < text_.size();
  // Line breaks in the text count; each paragraph wraps at word boundaries.
  QString remaining = text_.left(shown);
  remaining.replace(QLatin1Char('\r'), QString());
  elidedLabelLaidOut += remaining.size();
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
      if (cut) rest += QChar(0x2026);
      lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
      break;
    }
    lines.append(remaining.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  // Text left out ends the last line shown with an ellipsis, even when what was laid out fitted.
  if (cut && !lines.isEmpty() && !lines.last().endsWith(QChar(0x2026)))
    lines.last() = metrics.elidedText(lines.last() + QChar(0x2026), Qt::ElideRight, width);
  return lines;
}

int ElidedLabel::heightForWidth(int width) const {
  const int count = std::max<int>(1, static_cast<int>(linesFor(width).size()));
  return count * QFontMetrics(font()).lineSpacing();
}

QSize ElidedLabel::sizeHint() const {
  constexpr int kWidest = 360;
  const QFontMetrics metrics(font());
  // Past the widest hint the width is the same, so a long text is measured only that far.
  const QString measured = text_.left(elidedLabelShownLength(text_, kWidest, 1));
  const int natural = metrics.horizontalAdvance(measured) + 2;
  const int width = measured.size() < text_.size() ? kWidest : std::min(natural, kWidest);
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

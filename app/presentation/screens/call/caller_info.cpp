/*
 * Stacks a painted avatar above four centred labels for the name, number, call status and outgoing
 * line. Sizes and content arrive separately: setSizes restyles the labels only when the sizes
 * differ, while setContent replaces the texts and hides the optional lines that have nothing to
 * show.
 */
#include "presentation/screens/call/caller_info.h"

#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tolvane {

class CallerInfo::Avatar : public QWidget {
 public:
  explicit Avatar(QWidget* parent) : QWidget(parent) {}
  // The fixed square keeps the layout from stretching the circle into an oval.
  void setDiameter(int d) { setFixedSize(d, d); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is 2 pixels wide and centred on the ellipse's edge, so the box is inset by 1
    // pixel to keep the whole stroke inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, palette::argb(0xFF2A4058));
    gradient.setColorAt(1, palette::argb(0xFF1A2C40));
    p.setBrush(gradient);
    p.setPen(QPen(palette::muted(), 2));
    p.drawEllipse(box);
    p.setPen(palette::withOpacity(Qt::white, 0.85));
    p.setFont(icons::font(int(width() * 0.48)));
    p.drawText(box, Qt::AlignCenter, icons::glyph(icons::person));
  }
};

namespace {

QLabel* centredLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  // Names can come from the network, so any markup in them is shown as typed and not interpreted.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

QString labelStyle(int pixelSize, const QColor& colour, bool semiBold = false) {
  return QStringLiteral("color: %1; font-size: %2px; font-weight: %3; background: transparent;")
      .arg(colour.name(QColor::HexArgb))
      .arg(pixelSize)
      .arg(semiBold ? 600 : 400);
}

}  // namespace

CallerInfo::CallerInfo(CallerInfoSizes sizes, QWidget* parent)
    : QWidget(parent), avatar_(new Avatar(this)), name_(centredLabel(this, "CallerName")),
      number_(centredLabel(this, "CallerNumber")), status_(centredLabel(this, "CallStatus")),
      from_(centredLabel(this, "CallFrom")) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 0, 16, 0);
  column->setSpacing(0);
  column->addWidget(avatar_, 0, Qt::AlignHCenter);
  for (QLabel* label : {name_, number_, status_, from_}) column->addWidget(label);
  setSizes(sizes);
}

void CallerInfo::setSizes(CallerInfoSizes sizes) {
  // The call screen asks on every refresh (each second of the call timer); a style sheet set again
  // re-polishes the label even when it is the same.
  if (sizes_ == sizes) return;
  sizes_ = sizes;
  // The name's font size also picks the other fonts: a name of 28 gives 16, 16 and 14 pixels for
  // number, status and heading, while 24 gives 14, 14 and 12.
  const bool large = sizes.nameFont > 24;
  const QColor white(Qt::white);
  avatar_->setDiameter(sizes.avatar);
  name_->setContentsMargins(0, sizes.avatarGap, 0, 0);
  name_->setStyleSheet(labelStyle(sizes.nameFont, white, true));
  number_->setContentsMargins(0, 4, 0, 0);
  number_->setStyleSheet(labelStyle(large ? 16 : 14, palette::withOpacity(white, 0.70)));
  status_->setContentsMargins(0, sizes.avatarGap > 16 ? 12 : 8, 0, 0);
  status_->setStyleSheet(labelStyle(large ? 16 : 14, palette::success()));
  from_->setContentsMargins(0, 6, 0, 0);
  from_->setStyleSheet(labelStyle(large ? 14 : 12, palette::withOpacity(white, 0.65)));
}

void CallerInfo::setContent(const QString& name, const std::optional<QString>& number, const QString& status,
                            const std::optional<QString>& fromHeading) {
  name_->setText(name);
  number_->setText(number.value_or(QString()));
  // A hidden label takes no room in the column, so the lines below move up.
  number_->setVisible(number.has_value());
  status_->setText(status);
  // A blank heading counts as none, whereas the number line depends only on whether a value was
  // passed.
  const bool hasFrom = fromHeading && !fromHeading->trimmed().isEmpty();
  from_->setText(hasFrom ? *fromHeading : QString());
  from_->setVisible(hasFrom);
}

}  // namespace tolvane

/*
 * Builds a one-line input from a frameless QLineEdit, a message label and an outline that the
 * widget paints itself. Text typed by the user passes through filter_, while validate() and
 * clearError() set error_, which decides the widget's height and, in paintEvent, the border and
 * label colours. layoutInput places the edit from boxRect(), the same rectangle the outline is
 * drawn from, so the two stay aligned.
 */
#include "presentation/widgets/app_text_field.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace tolvane {
namespace {

constexpr int kBoxHeight = 50;
constexpr int kLabelRoom = 8;  // room above the box for the floating label

QFont styleFont(const FieldTextStyle& style) {
  return themeFont(style.size, style.weight);
}

}  // namespace

AppTextField::AppTextField(FieldDecoration decoration, QWidget* parent)
    : QWidget(parent), decoration_(std::move(decoration)), edit_(new QLineEdit(this)), errorLabel_(new QLabel(this)) {
  edit_->setFrame(false);
  edit_->setFont(themeFont(14));
  edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
  edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; "
                                      "selection-background-color: rgba(215,65,39,51); selection-color: %1; }")
                           .arg(decoration_.textColor.name()));
  edit_->setPlaceholderText(decoration_.hintText);
  edit_->installEventFilter(this);
  errorLabel_->setTextFormat(Qt::PlainText);
  errorLabel_->setFont(styleFont(decoration_.errorStyle));
  errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(decoration_.errorStyle.color.name()));
  errorLabel_->setWordWrap(true);
  errorLabel_->hide();
  // Focus given to the whole field lands in the line edit.
  setFocusProxy(edit_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(kLabelRoom + kBoxHeight);
  // textEdited is emitted for edits by the user and not for setText(), so putting the filtered
  // text back does not run this handler again.
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (!filter_) return;
    const QString filtered = filter_(text);
    if (filtered == text) return;
    // setText() below moves the cursor to the end, so its place is read first and cut to the new
    // length: position 5 with 3 characters left becomes 3.
    const int cursor = std::min<int>(edit_->cursorPosition(), static_cast<int>(filtered.size()));
    edit_->setText(filtered);
    edit_->setCursorPosition(cursor);
  });
  // The outline and the label belong to this widget, not to the edit, so it has to repaint itself
  // when text appears or goes.
  connect(edit_, &QLineEdit::textChanged, this, qOverload<>(&QWidget::update));
  connect(edit_, &QLineEdit::returnPressed, this, &AppTextField::submitted);
}

// Text set from code skips filter_, which runs on user edits.
void AppTextField::setText(const QString& text) {
  edit_->setText(text);
  edit_->setCursorPosition(static_cast<int>(text.size()));
}

void AppTextField::setSecret(bool secret) {
  edit_->setEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
}

void AppTextField::setSuffix(QWidget* suffix) {
  suffix_ = suffix;
  suffix_->setParent(this);
  // setParent() hides a widget, so it has to be shown again.
  suffix_->show();
  layoutInput();
}

void AppTextField::setPrefix(QWidget* prefix) {
  prefix_ = prefix;
  prefix_->setParent(this);
  prefix_->show();
  layoutInput();
}

// Without a validator the field passes, and an empty message counts as no message.
bool AppTextField::validate() {
  const std::optional<QString> message = validator_ ? validator_(edit_->text()) : std::nullopt;
  error_ = message.value_or(QString());
  errorLabel_->setText(error_);
  errorLabel_->setVisible(!error_.isEmpty());
  // The message adds its own height and a gap of 4: a label 16 high gives 8 + 50 + 16 + 4 = 78.
  setFixedHeight(kLabelRoom + kBoxHeight + (error_.isEmpty() ? 0 : errorLabel_->sizeHint().height() + 4));
  // Called directly because a new message of the same height causes no resize event.
  layoutInput();
  update();
  return error_.isEmpty();
}

void AppTextField::clearError() {
  error_.clear();
  errorLabel_->clear();
  errorLabel_->setVisible(false);
  setFixedHeight(kLabelRoom + kBoxHeight);
  layoutInput();
  update();
}

// A field 300 wide gives a box from x 1 to 298 and y 8 to 56; the free pixel on each side leaves
// room for the stroke.
QRect AppTextField::boxRect() const {
  return QRect(1, kLabelRoom, width() - 2, kBoxHeight - 1);
}

// A prefix or suffix replaces the padding on its side. In a field 300 wide, a prefix 40 wide sits
// at x 7 and the text starts at 52; a suffix 24 wide sits at 268 and the text ends at 264.
void AppTextField::layoutInput() {
  const QRect box = boxRect();
  const QMargins pad = decoration_.contentPadding;
  int right = box.right() - pad.right();
  int left = box.left() + pad.left();
  if (prefix_) {
    const QSize s = prefix_->sizeHint();
    prefix_->setGeometry(box.left() + 6, box.center().y() - s.height() / 2 + 1, s.width(), s.height());
    left = prefix_->geometry().right() + 6;
  }
  if (suffix_) {
    const QSize s = suffix_->sizeHint();
    suffix_->setGeometry(box.right() - 6 - s.width(), box.center().y() - s.height() / 2 + 1, s.width(), s.height());
    right = suffix_->x() - 4;
  }
  // With a label the edit starts at y 14 instead of 8.
  const int textTop = box.top() + (decoration_.labelText.isEmpty() ? 0 : 6);
  edit_->setGeometry(left, textTop, right - left, box.bottom() - textTop);
  errorLabel_->setGeometry(pad.left(), box.bottom() + 4, width() - pad.left(), errorLabel_->sizeHint().height());
}

void AppTextField::resizeEvent(QResizeEvent*) {
  layoutInput();
}

bool AppTextField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    update();
    Q_EMIT focusChanged(event->type() == QEvent::FocusIn);
  }
  // The base class lets the event through, so the edit still handles its own focus change.
  return QWidget::eventFilter(watched, event);
}

void AppTextField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool focused = edit_->hasFocus();
  const bool failed = !error_.isEmpty();
  const FieldBorder& border = failed ? (focused ? decoration_.focusedErrorBorder : decoration_.errorBorder)
                                     : (focused ? decoration_.focusedBorder : decoration_.border);
  // Half a pixel inwards puts a stroke 1 wide on whole pixels, which keeps the straight edges
  // sharp.
  const QRectF box = QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, border.radius, border.radius);
  p.fillPath(shape, decoration_.fill);
  p.setPen(QPen(border.color, border.width <= 0 ? 1.0 : border.width));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);

  if (decoration_.labelText.isEmpty()) return;
  const bool floating = focused || !edit_->text().isEmpty();
  QColor labelColor = decoration_.labelStyle.color;
  if (failed) labelColor = decoration_.errorStyle.color;
  if (floating) {
    // The label sits in a gap of the outline, above the text.
    QFont font = styleFont(decoration_.labelStyle);
    font.setPixelSize(std::max(10, font.pixelSize() - 1));
    const QFontMetrics metrics(font);
    const int textWidth = metrics.horizontalAdvance(decoration_.labelText);
    // The gap is centred on the top edge of the outline and 4 wider than the text on each side, so
    // the label's text starts at the left padding.
    const QRectF gap(box.left() + decoration_.contentPadding.left() - 4, box.top() - metrics.height() / 2.0,
                     textWidth + 8, metrics.height());
    p.save();
    p.setClipRect(gap);
    // Painted after the outline to cover it behind the label. A translucent fill would let the
    // line show through, so the window colour stands in for it.
    p.fillRect(gap, decoration_.fill.alpha() == 255 ? decoration_.fill : palette().color(QPalette::Window));
    p.restore();
    p.setFont(font);
    p.setPen(labelColor);
    p.drawText(gap, Qt::AlignCenter, decoration_.labelText);
  } else {
    QFont font = themeFont(14, decoration_.labelStyle.weight);
    p.setFont(font);
    p.setPen(labelColor);
    const QRectF inside = box.adjusted(decoration_.contentPadding.left(), 0, -decoration_.contentPadding.right(), 0);
    p.drawText(inside, Qt::AlignLeft | Qt::AlignVCenter, decoration_.labelText);
  }
}

}  // namespace tolvane

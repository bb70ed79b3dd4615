/*
 * Builds the small styled pieces the calendar's sheets are assembled from, and the scroll area
 * that holds a form. The widget builders give each piece to the parent passed in; tappableField
 * also adds caption and button to the caller's layout and leaves the value and the click to the
 * caller. FormScroll gets its form through takeForm; from then on its event filter and size hint
 * together pass the form's growth up to the sheet.
 */
#include "presentation/screens/calendar/event_sheet_parts.h"

#include "core/locales/translate.h"
#include "presentation/screens/calendar/calendar_layout.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane::calendar {

SheetLook sheetLook() { return {.contentRules = QStringLiteral("QLabel { color: white; }")}; }

QWidget* grabHandle(QWidget* parent) {
  auto* handle = new QWidget(parent);
  handle->setAttribute(Qt::WA_StyledBackground);
  handle->setFixedSize(36, 4);
  // HexArgb keeps the opacity in the colour's name; a plain name() would drop it and paint the
  // handle solid.
  handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                            .arg(palette::withOpacity(palette::muted(), 0.6).name(QColor::HexArgb)));
  return handle;
}

QLabel* typeBadge(CalendarEventType type, QWidget* parent) {
  auto* badge = new QLabel(parent);
  badge->setFixedSize(36, 36);
  badge->setAlignment(Qt::AlignCenter);
  const QColor colour = typeColour(type);
  badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                           .arg(palette::withOpacity(colour, 0.2).name(QColor::HexArgb)));
  // Drawn for the parent's pixel ratio, so the parent must not be null.
  badge->setPixmap(icons::pixmap(typeIcon(type), 20, colour, parent->devicePixelRatioF()));
  return badge;
}

// Bare declarations without a selector; the callers wrap them in one for their own widget class.
QString fieldStyle() {
  return QStringLiteral("background: %1; color: white; border: 1px solid %2; border-radius: 12px; padding: 8px 12px;")
      .arg(palette::surface().name(), palette::withOpacity(palette::white(), 0.08).name(QColor::HexArgb));
}

QLabel* fieldCaption(const QString& key, QWidget* parent) {
  auto* label = new QLabel(translate(key), parent);
  label->setFont(themeFont(12, 500));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  return label;
}

QPushButton* tappableField(const QString& key, char32_t icon, QWidget* parent, QVBoxLayout* into) {
  auto* box = new QVBoxLayout;
  box->setSpacing(4);
  box->addWidget(fieldCaption(key, parent));
  auto* field = new QPushButton(parent);
  field->setObjectName(QStringLiteral("CalendarField_") + key);
  field->setAccessibleName(translate(key));
  field->setCursor(Qt::PointingHandCursor);
  field->setIcon(icons::icon(icon, palette::muted(), 18));
  field->setStyleSheet(QStringLiteral("QPushButton { %1 text-align: left; }").arg(fieldStyle()));
  box->addWidget(field);
  into->addLayout(box);
  return field;
}

QSize FormScroll::sizeHint() const {
  // A form hint of 300 x 900 with a frame width of 1 gives 302 x 902; the base class would cap the
  // size instead.
  if (!widget()) return QScrollArea::sizeHint();
  const int frame = 2 * frameWidth();
  return widget()->sizeHint() + QSize(frame, frame);
}

void FormScroll::takeForm(QWidget* form) {
  setWidget(form);
  form->installEventFilter(this);
}

bool FormScroll::eventFilter(QObject* watched, QEvent* event) {
  // Makes the enclosing layout ask sizeHint again. The event still goes on to the base class.
  if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace tolvane::calendar

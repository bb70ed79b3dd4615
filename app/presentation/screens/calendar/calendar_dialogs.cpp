#include "presentation/screens/calendar/calendar_dialogs.h"

#include "core/locales/translate.h"
#include "presentation/navigation/overlay.h"
#include "presentation/screens/calendar/calendar_layout.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/palette.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <memory>

namespace tolvane {
namespace {

constexpr int kAnswered = 1;

// A dark card with `body` above a Cancel and a confirming button; answers kAnswered on confirmation.
QWidget* dialogCard(QWidget* body, const QString& confirmLabel, OverlayHandle* handle) {
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("CalendarDialog"));
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(QStringLiteral("#CalendarDialog { background: %1; border-radius: 16px; } QLabel { color: white; }")
                          .arg(palette::surface().name()));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(20, 18, 20, 14);
  column->setSpacing(12);
  body->setParent(card);
  column->addWidget(body);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(translate(QStringLiteral("Cancel")), card);
  cancel->setObjectName(QStringLiteral("CalendarDialogCancel"));
  auto* confirm = new QPushButton(confirmLabel, card);
  confirm->setObjectName(QStringLiteral("CalendarDialogConfirm"));
  for (QPushButton* b : {cancel, confirm}) {
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 600; padding: 6px 12px; border: none; }")
                         .arg(calendar::accentColour().name()));
    buttons->addWidget(b);
  }
  column->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, card, [handle] { handle->close(); });
  QObject::connect(confirm, &QPushButton::clicked, card, [handle] { handle->close(kAnswered); });
  return card;
}

// Shows `body` in a dialog and waits for the answer.
QCoro::Task<bool> ask(QWidget* body, QString confirmLabel) {
  Overlay* overlay = Overlay::main();
  if (!overlay) {
    delete body;
    co_return false;
  }
  auto handle = std::make_shared<OverlayHandle>();
  *handle = overlay->showDialog(dialogCard(body, confirmLabel, handle.get()), true);
  const QVariant answer = co_await handle->closed();
  co_return answer.toInt() == kAnswered;
}

}  // namespace

QCoro::Task<std::optional<QDate>> pickCalendarDate(QDate initial, QDate first, QDate last) {
  auto* picker = new QCalendarWidget;
  picker->setObjectName(QStringLiteral("CalendarDatePicker"));
  picker->setFirstDayOfWeek(Qt::Sunday);
  picker->setDateRange(first, last);
  picker->setSelectedDate(initial);
  picker->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  auto chosen = std::make_shared<QDate>(initial);
  QObject::connect(picker, &QCalendarWidget::selectionChanged, picker, [picker, chosen] { *chosen = picker->selectedDate(); });
  const QString label = QStringLiteral("OK");
  const bool ok = co_await ask(picker, label);
  if (!ok) co_return std::nullopt;
  co_return *chosen;
}

QCoro::Task<std::optional<QTime>> pickCalendarTime(QTime initial) {
  auto* editor = new QTimeEdit(initial);
  editor->setObjectName(QStringLiteral("CalendarTimePicker"));
  editor->setDisplayFormat(QStringLiteral("h:mm AP"));
  editor->setFont(themeFont(20, 600));
  auto chosen = std::make_shared<QTime>(initial);
  QObject::connect(editor, &QTimeEdit::timeChanged, editor, [chosen](const QTime& t) { *chosen = t; });
  const QString label = QStringLiteral("OK");
  const bool ok = co_await ask(editor, label);
  if (!ok) co_return std::nullopt;
  co_return QTime(chosen->hour(), chosen->minute());
}

QCoro::Task<bool> confirmCalendarAction(QString title, QString text, QString confirmLabel) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  auto* heading = new QLabel(title, body);
  heading->setFont(themeFont(17, 700));
  auto* message = new QLabel(text, body);
  message->setObjectName(QStringLiteral("CalendarDialogText"));
  message->setWordWrap(true);
  column->addWidget(heading);
  column->addWidget(message);
  const bool yes = co_await ask(body, confirmLabel);
  co_return yes;
}

}  // namespace tolvane

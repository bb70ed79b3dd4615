/*
 * Builds the calendar's modal questions and turns their answers into coroutine results. Each
 * question makes a body widget and hands it to ask, which takes it over, wraps it in a card with
 * two buttons, shows it on the main overlay and suspends until the dialog closes. The pickers
 * write every change into a shared value, because the widgets may be gone by the time the
 * coroutine resumes. Only the confirming button gives a positive answer.
 */
#include "presentation/screens/calendar/calendar_dialogs.h"

#include "core/locales/translate.h"
#include "presentation/navigation/overlay.h"
#include "presentation/screens/calendar/calendar_layout.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/palette.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tolvane {
namespace {

// Must not be 0: an empty QVariant gives 0 from toInt, and a dialog closed without an answer must
// not read as confirmed.
constexpr int kAnswered = 1;

// A dark card with `body` above a Cancel and a confirming button; answers kAnswered on confirmation.
QWidget* dialogCard(QWidget* body, const QString& confirmLabel, OverlayHandle* handle) {
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("CalendarDialog"));
  card->setAttribute(Qt::WA_StyledBackground);
  // The background is tied to the card's object name so that child widgets do not take it, while
  // the QLabel rule reaches every label in the body.
  card->setStyleSheet(QStringLiteral("#CalendarDialog { background: %1; border-radius: 16px; } QLabel { color: white; }")
                          .arg(palette::surface().name()));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(20, 18, 20, 14);
  column->setSpacing(12);
  // From here the card owns the body, and deleting the card deletes both.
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
  // The buttons hold the handle as a raw pointer. It stays valid because ask keeps the shared
  // handle in its coroutine frame while it waits for the closing.
  QObject::connect(cancel, &QPushButton::clicked, card, [handle] { handle->close(); });
  QObject::connect(confirm, &QPushButton::clicked, card, [handle] { handle->close(kAnswered); });
  return card;
}

// Shows `body` in a dialog and waits for the answer.
QCoro::Task<bool> ask(QWidget* body, QString confirmLabel) {
  // With no overlay the body never gets a parent, so it is deleted here and the question counts as
  // declined.
  Overlay* overlay = Overlay::main();
  if (!overlay) {
    delete body;
    co_return false;
  }
  // The handle has to exist before the dialog does: the card's buttons need its address, while
  // showDialog needs the finished card. The assignment then fills the same object, so the buttons
  // close this very dialog.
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
  // The range is set before the selection, which the widget keeps within its limits.
  picker->setDateRange(first, last);
  picker->setSelectedDate(initial);
  picker->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  // Starts as the initial date, so OK without a tap returns that date. The signal handler shares
  // ownership, so the value can still be read after the picker is deleted.
  auto chosen = std::make_shared<QDate>(initial);
  QObject::connect(picker, &QCalendarWidget::selectionChanged, picker, [picker, chosen] { *chosen = picker->selectedDate(); });
  const QString label = QStringLiteral("OK");
  const bool ok = co_await ask(picker, label);
  // Cancelling drops whatever was tapped in the meantime.
  if (!ok) co_return std::nullopt;
  co_return *chosen;
}

QCoro::Task<std::optional<QTime>> pickCalendarTime(QTime initial) {
  // The time as it stands above three columns to pick from, hours, minutes and AM or PM: every tap is the
  // choice at once, with nothing to confirm inside a field.
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("CalendarTimePicker"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* shown = new QLabel(body);
  shown->setObjectName(QStringLiteral("CalendarTimePickerValue"));
  shown->setAlignment(Qt::AlignCenter);
  shown->setFont(themeFont(28, 700));
  column->addWidget(shown);
  auto* lists = new QHBoxLayout;
  lists->setSpacing(8);
  column->addLayout(lists);
  // Makes one column and selects its current entry. It captures by reference, which holds because
  // it is called only before the coroutine first suspends.
  const auto list = [&](const QString& name, const QStringList& entries, int current) {
    auto* view = new QListWidget(body);
    view->setObjectName(name);
    view->addItems(entries);
    for (int i = 0; i < view->count(); ++i) view->item(i)->setTextAlignment(Qt::AlignCenter);
    view->setFont(themeFont(16, 600));
    // Five rows of 36 pixels, 180 in all. The 36 must match the item height in the style sheet
    // below, and the odd number of rows leaves one in the middle.
    view->setFixedSize(72, 5 * 36);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setStyleSheet(QStringLiteral("QListWidget { background: %1; color: white; border: none; border-radius: 12px; outline: none; }"
                                       " QListWidget::item { height: 36px; border-radius: 8px; }"
                                       " QListWidget::item:selected { background: %2; color: white; }")
                            .arg(palette::background().name(), calendar::accentColour().name()));
    view->setCurrentRow(current);
    lists->addWidget(view);
    return view;
  };
  // The row numbers carry the values: an hour is its row plus one, and a minute is its row, shown
  // with two digits as in "05".
  QStringList hourNames, minuteNames;
  for (int h = 1; h <= 12; ++h) hourNames << QString::number(h);
  for (int m = 0; m < 60; ++m) minuteNames << QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'));
  lists->addStretch(1);
  // Maps the 24-hour clock to a row: hour 0 gives row 11 ("12"), hour 13 gives row 0 ("1"), and
  // hour 15 gives row 2 ("3"). Noon, hour 12, gives row 11 again and counts as PM.
  QListWidget* hours = list(QStringLiteral("CalendarTimePickerHours"), hourNames, (initial.hour() + 11) % 12);
  QListWidget* minutes = list(QStringLiteral("CalendarTimePickerMinutes"), minuteNames, initial.minute());
  QListWidget* period = list(QStringLiteral("CalendarTimePickerPeriod"), {QStringLiteral("AM"), QStringLiteral("PM")},
                             initial.hour() < 12 ? 0 : 1);
  lists->addStretch(1);
  // Only hour and minute are taken over, so any seconds in the initial time are dropped.
  auto chosen = std::make_shared<QTime>(initial.hour(), initial.minute());
  // Captures by value, since the copies held by the connections outlive this scope. It reads all
  // three columns on every change and turns them back to 24 hours: 12 AM becomes 0, 12 PM becomes
  // 12 and 3 PM becomes 15.
  const auto update = [=] {
    const int hour = hours->currentRow() + 1;
    *chosen = QTime(hour % 12 + (period->currentRow() == 1 ? 12 : 0), minutes->currentRow());
    shown->setText(QStringLiteral("%1:%2 %3")
                       .arg(hour)
                       .arg(minutes->currentRow(), 2, 10, QLatin1Char('0'))
                       .arg(period->currentRow() == 1 ? QStringLiteral("PM") : QStringLiteral("AM")));
  };
  // Fills the label for the initial time, since the rows were selected before any signal was
  // connected.
  update();
  for (QListWidget* view : {hours, minutes, period}) {
    QObject::connect(view, &QListWidget::currentRowChanged, body, update);
    // The picked entry in the middle of its column once it is laid out. Scrolled by whole entries, the
    // column put an early hour (3) a row above the middle.
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Queued, because the column has no final size yet. With the view as context, the call is
    // dropped if the view is deleted first.
    QMetaObject::invokeMethod(view, [view] { view->scrollToItem(view->currentItem(), QAbstractItemView::PositionAtCenter); },
                              Qt::QueuedConnection);
  }
  const QString label = QStringLiteral("OK");
  const bool ok = co_await ask(body, label);
  if (!ok) co_return std::nullopt;
  co_return *chosen;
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
  // Cancel, dismissal and a missing overlay all come back as false, so an action goes ahead only
  // on an explicit confirmation.
  const bool yes = co_await ask(body, confirmLabel);
  co_return yes;
}

}  // namespace tolvane

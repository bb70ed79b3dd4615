/*
 * Lists the screens and capturable windows once, then shows a dialog card in which two tabs filter
 * that one list. The chosen row carries its source id through the overlay handle's close call to
 * the coroutine waiting on the handle, which turns an empty answer into no choice. The click
 * handlers and the coroutine share the handle, so it is allocated before the dialog exists and
 * filled when the dialog is shown.
 */
#include "presentation/screens/meeting_room/screen_share_picker.h"

#include "core/locales/translate.h"
#include "platform/rtc/display_sources.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/overlay.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/palette.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <memory>

namespace tolvane {
namespace {

QPushButton* flatButton(const QString& text, const QString& name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setCursor(Qt::PointingHandCursor);
  b->setFlat(true);
  b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 600; padding: 6px 12px; border: none; }"
                                  " QPushButton:disabled { color: %2; }")
                       .arg(palette::accent().name(), palette::muted().name()));
  return b;
}

// The look of the chosen tab comes from the checked state alone, so the button must be checkable;
// that only one tab is checked at a time is left to the button group of the dialog.
QPushButton* tabButton(const QString& text, const QString& name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setCheckable(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; padding: 6px 14px;"
                                  " border-radius: 8px; } QPushButton:checked { background: %1; }")
                       .arg(palette::raisedSurface().name()));
  return b;
}

}  // namespace

QVector<ScreenShareSource> screenShareSources() {
  QVector<ScreenShareSource> sources;
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (int i = 0; i < screens.size(); ++i) {
    const QString name = screens.at(i)->name().trimmed();
    // The id counts from 0 and the fallback name from 1: an unnamed first screen gets the id
    // "screen:0" and a label ending in " 1". The index is a position in Qt's list at this moment,
    // so it fits only while that list stays the same.
    sources.append({.id = QStringLiteral("screen:%1").arg(i),
                    .name = name.isEmpty() ? textOf("entireScreen") + QStringLiteral(" %1").arg(i + 1) : name,
                    .isWindow = false});
  }
  // Other programs' windows, by the id the room's capture takes.
  for (const rtc::DisplaySource& w : rtc::displaySources()) {
    // Entries of other kinds are skipped because the screens were already added from Qt above;
    // taking them here would list a screen twice.
    if (w.kind != rtc::DisplaySource::Kind::Window) continue;
    sources.append({.id = QStringLiteral("window:%1").arg(w.window), .name = w.name, .isWindow = true});
  }
  return sources;
}

QCoro::Task<std::optional<QString>> pickScreenShareSource() {
  // Without a main overlay there is nowhere to show the dialog, and the caller gets the same
  // answer as for a cancel.
  Overlay* overlay = Overlay::main();
  if (!overlay) co_return std::nullopt;
  const QVector<ScreenShareSource> sources = screenShareSources();

  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("ScreenSharePicker"));
  card->setAttribute(Qt::WA_StyledBackground);
  card->setMinimumWidth(420);
  card->setStyleSheet(QStringLiteral("#ScreenSharePicker { background: %1; border-radius: 16px; } QLabel { color: white; }"
                                     " QListWidget { background: %2; color: white; border: none; border-radius: 10px; }")
                          .arg(palette::surface().name(), palette::raisedSurface().name()));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(20, 18, 20, 14);
  column->setSpacing(12);
  auto* heading = new QLabel(textOf("chooseWhatToShare"), card);
  heading->setFont(themeFont(17, 700));
  column->addWidget(heading);

  auto* tabs = new QHBoxLayout;
  auto* screensTab = tabButton(textOf("entireScreen"), QStringLiteral("ScreenSharePickerScreens"), card);
  auto* windowsTab = tabButton(textOf("window"), QStringLiteral("ScreenSharePickerWindows"), card);
  auto* group = new QButtonGroup(card);
  group->addButton(screensTab);
  group->addButton(windowsTab);
  group->setExclusive(true);
  screensTab->setChecked(true);
  tabs->addWidget(screensTab);
  tabs->addWidget(windowsTab);
  tabs->addStretch(1);
  column->addLayout(tabs);

  auto* list = new QListWidget(card);
  list->setObjectName(QStringLiteral("ScreenSharePickerList"));
  list->setMinimumHeight(160);
  column->addWidget(list);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = flatButton(textOf("Cancel"), QStringLiteral("ScreenSharePickerCancel"), card);
  auto* share = flatButton(textOf("shareScreen"), QStringLiteral("ScreenSharePickerShare"), card);
  share->setEnabled(false);
  buttons->addWidget(cancel);
  buttons->addWidget(share);
  column->addLayout(buttons);

  // Refills the list for one tab from the sources captured by value when the dialog was built, so
  // switching tabs does not list the desktop again and a window opened later is not offered.
  auto fill = [list, sources, share](bool windows) {
    list->clear();
    for (const ScreenShareSource& s : sources) {
      if (s.isWindow != windows) continue;
      auto* item = new QListWidgetItem(s.name, list);
      // The row keeps the id as data because two windows can have the same name; the share button
      // reads it back from here.
      item->setData(Qt::UserRole, s.id);
    }
    if (list->count() > 0) list->setCurrentRow(0);
    // Set outright after each refill, since the first one runs before the list's change signal is
    // connected. A tab with no sources leaves the button disabled.
    share->setEnabled(list->currentItem() != nullptr);
  };
  fill(false);
  QObject::connect(screensTab, &QPushButton::clicked, card, [fill] { fill(false); });
  QObject::connect(windowsTab, &QPushButton::clicked, card, [fill] { fill(true); });
  QObject::connect(list, &QListWidget::currentItemChanged, card,
                   [share](QListWidgetItem* current) { share->setEnabled(current != nullptr); });

  // The buttons need the handle before showDialog has returned one, so they capture a shared empty
  // handle that is assigned below.
  auto handle = std::make_shared<OverlayHandle>();
  QObject::connect(cancel, &QPushButton::clicked, card, [handle] { handle->close(); });
  QObject::connect(share, &QPushButton::clicked, card, [handle, list] {
    if (QListWidgetItem* item = list->currentItem()) handle->close(item->data(Qt::UserRole).toString());
  });
  *handle = overlay->showDialog(card, true);
  // Suspends until the dialog closes; everything needed afterwards comes from the answer, not from
  // the card's widgets.
  const QVariant answer = co_await handle->closed();
  const QString id = answer.toString();
  // Each source id starts with "screen:" or "window:", so an empty text can only mean that nothing
  // was chosen.
  if (id.isEmpty()) co_return std::nullopt;
  co_return id;
}

}  // namespace tolvane

/*
 * Lets the user filter the zone list, mark one row and confirm it. Typing replaces the shown
 * subset and rebuilds the rows, while a click only moves the mark and reveals the button. The
 * selection is kept by name, apart from the rows, so it outlasts each rebuild. The coroutine at
 * the end opens the sheet, waits until it is closed and returns what the callback stored.
 */
#include "presentation/screens/profile/timezone_selector.h"

#include "core/locales/translate.h"
#include "presentation/navigation/overlay.h"
#include "presentation/widgets/sheet_frame.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/primary_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <memory>

namespace tolvane {

// The full list is held by reference, so a caller's own list must outlive the selector; the
// default argument is the process-wide catalog. The shown list is a separate value that searches
// replace.
TimezoneSelector::TimezoneSelector(std::function<void(const QString&)> onSelected, const QList<TimezoneLocation>& all,
                                   QWidget* parent)
    : SheetFrame(QStringLiteral("TimezoneSheet"), {}, parent), onSelected_(std::move(onSelected)), all_(all), shown_(all) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 10, 20, 20);
  column->setSpacing(12);
  addDragHandle(column, this);
  auto* title = new QLabel(translate(QStringLiteral("Select Timezone")), this);
  title->setFont(themeFont(18, 700));
  title->setStyleSheet(QStringLiteral("color: white;"));
  column->addWidget(title);

  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("TimezoneSearch"));
  search_->setPlaceholderText(translate(QStringLiteral("Type here to search ...")));
  search_->setClearButtonEnabled(true);
  search_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: white; border-radius: 10px; padding: 8px 12px;"
                                        " border: 1px solid %2; }")
                             .arg(palette::seed().name(), palette::withOpacity(palette::muted(), 0.4).name(QColor::HexArgb)));
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { search(text); });
  column->addWidget(search_);

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("TimezoneList"));
  list_->setSpacing(4);
  // Every row is a name over one line of abbreviations, so the view can take one row's size for
  // all of them.
  list_->setUniformItemSizes(true);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: none; color: white; }"
                                      "QListWidget::item:selected { background: %1; }")
                           .arg(palette::withOpacity(palette::accent(), 0.2).name(QColor::HexArgb)));
  connect(list_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { choose(item->data(Qt::UserRole).toString()); });
  column->addWidget(list_, 1);

  select_ = new PrimaryButton(translate(QStringLiteral("Select Timezone")), this);
  select_->setObjectName(QStringLiteral("TimezoneSelect"));
  select_->hide();
  connect(select_, &QAbstractButton::clicked, this, [this] { confirm(); });
  column->addWidget(select_);
  fill();
}

// Filters the full list rather than the shown one, so deleting a character brings rows back. A
// chosen name that no longer matches stays chosen, and the button stays visible.
void TimezoneSelector::search(const QString& query) {
  shown_ = TimezoneCatalog::search(all_, query);
  fill();
}

void TimezoneSelector::choose(const QString& name) {
  selectedName_ = name;
  select_->setVisible(!selectedName_.isEmpty());
  // Marks in place: the row that was clicked stays alive under its own signal.
  const QIcon check = icons::icon(icons::check, palette::accent(), 20);
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    item->setIcon(item->data(Qt::UserRole).toString() == selectedName_ ? check : QIcon());
  }
}

// The name and the callback are copied to locals first, because closing the sheet may destroy this
// object and its members with it.
void TimezoneSelector::confirm() {
  if (selectedName_.isEmpty()) return;
  const QString chosen = selectedName_;
  const auto onSelected = onSelected_;
  if (closeSheet) closeSheet();
  if (onSelected) onSelected(chosen);
}

// Clearing deletes the old items, and their check icon with them, so the mark is set again by
// comparing names.
void TimezoneSelector::fill() {
  list_->clear();
  const QIcon check = icons::icon(icons::check, palette::accent(), 20);
  for (const TimezoneLocation& location : shown_) {
    auto* item = new QListWidgetItem(location.name + QLatin1Char('\n') + location.abbreviations.join(QStringLiteral(", ")));
    // The visible text also holds the abbreviations, so the bare name travels in the item's data
    // for the click handler.
    item->setData(Qt::UserRole, location.name);
    if (location.name == selectedName_) item->setIcon(check);
    list_->addItem(item);
  }
}

QCoro::Task<std::optional<QString>> chooseTimezone() {
  Overlay* overlay = Overlay::main();
  if (!overlay) co_return std::nullopt;
  // Shared between this coroutine and the callback, whose copy can outlive the selector. It stays
  // empty when nothing is confirmed, which gives the caller none.
  auto chosen = std::make_shared<std::optional<QString>>();
  auto* selector = new TimezoneSelector([chosen](const QString& name) { *chosen = name; });
  OverlayHandle handle = overlay->showSheet(selector);
  // The handle exists only once the sheet is shown, so the closing hook is set after that.
  selector->closeSheet = [handle] { handle.close(); };
  if (QWidget* host = selector->parentWidget()) {
    // Caps the sheet at 85% of its host, 680 for a height of 800; the overlay is laid out again
    // because the cap comes after the sheet was shown.
    selector->setMaximumHeight(int(host->height() * 0.85));
    overlay->relayout();
  }
  co_await handle.closed();
  co_return *chosen;
}

}  // namespace tolvane

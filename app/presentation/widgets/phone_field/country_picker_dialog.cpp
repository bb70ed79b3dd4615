/*
 * Shows a searchable country list in a modal overlay and reports the choice through a callback.
 * showCountryPickerDialog creates the dialog, inserts it, sizes it to its host and waits until it
 * closes. Each edit of the search text refills the list. Focus stays in the search field, where
 * eventFilter turns keys into list moves, so a click and Enter both end in pick. Rows carry just a
 * country code and a selected flag; the delegate looks up the rest when it paints.
 */
#include "presentation/widgets/phone_field/country_picker_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/phone_field/country_flag.h"

namespace tolvane {
namespace {

const QString kEnglish = QStringLiteral("en");
constexpr int kCodeRole = Qt::UserRole;
constexpr int kSelectedRole = Qt::UserRole + 1;
constexpr int kTileHeight = 48;
constexpr int kFlagSize = 19;

// One tile: flag, the English name cut to one line, "+" and the dial code; the selected row in bold with an
// accent dial code, a light accent background and a check mark.
class CountryTileDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The width is left at 0 so that no row can make the list scroll sideways.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(0, kTileHeight); }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const Country* country = countryByCode(index.data(kCodeRole).toString());
    // A code missing from the country table leaves its row blank.
    if (!country) return;
    const bool selected = index.data(kSelectedRole).toBool();
    // The current row is where the arrow keys stand, while selected marks the country already in
    // force. One row can be both, and then the white tint lies over the accent.
    const bool current = option.state & QStyle::State_HasFocus || option.state & QStyle::State_Selected;
    const QRect r = option.rect;
    painter->save();
    if (selected) painter->fillRect(r, palette::withOpacity(palette::accent(), 0.12));
    if (current) painter->fillRect(r, palette::withOpacity(palette::white(), 0.08));
    int x = r.left() + 14;
    // For a row at 0..47 the integer centre is 23, so the 19 px flag starts at 15, with 15 px
    // above it and 14 below.
    paintCountryFlag(*painter, QPoint(x, r.center().y() - kFlagSize / 2 + 1), country->code, country->flag, kFlagSize);
    x += countryFlagWidth(country->code, kFlagSize) + 12;
    // From here the row is laid out from its right edge inwards: check mark, dial code, then the
    // name in what is left.
    int right = r.right() - 14;
    if (selected) {
      painter->drawPixmap(right - 18, r.center().y() - 9, icons::pixmap(icons::check, 18, palette::accent(), painter->device()->devicePixelRatioF()));
      right -= 18 + 8;
    }
    const QString dial = QLatin1Char('+') + country->dialCode;
    const QFont dialFont = themeFont(13, 500);
    const int dialWidth = QFontMetrics(dialFont).horizontalAdvance(dial);
    painter->setFont(dialFont);
    painter->setPen(selected ? palette::accent() : palette::muted());
    painter->drawText(QRect(right - dialWidth, r.top(), dialWidth, r.height()), Qt::AlignRight | Qt::AlignVCenter, dial);
    const QFont nameFont = themeFont(14, selected ? 700 : 400);
    painter->setFont(nameFont);
    painter->setPen(palette::white());
    // In a 368 px row, right starts at 353 and x is 55 after a 29 px flag. A 30 px dial code
    // leaves the name 258 px, or 232 when the check mark has taken its 26.
    const int nameWidth = right - dialWidth - 10 - x;
    painter->drawText(QRect(x, r.top(), nameWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont).elidedText(country->localizedName(kEnglish), Qt::ElideRight, nameWidth));
    // The last row gets no separator.
    if (index.row() + 1 < index.model()->rowCount()) {
      painter->setPen(QPen(palette::withOpacity(palette::white(), 0.06), 1));
      painter->drawLine(r.left() + 14, r.bottom(), r.right() - 14, r.bottom());
    }
    painter->restore();
  }
};

}  // namespace

QList<Country> sortedByEnglishName(QList<Country> rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const Country& a, const Country& b) {
    // Compares by character code, not by language rules, so an accented capital sorts after Z.
    // Equal names keep their incoming order.
    return a.localizedName(kEnglish) < b.localizedName(kEnglish);
  });
  return rows;
}

QSize CountryPickerDialog::sizeFor(QSize window) {
  // A 360x640 window gives 328x371, and 1280x1000 gives 400x520. The lower bounds hold even when
  // the window is smaller than they are.
  return QSize(std::clamp(window.width() - 32, 280, 400), std::clamp(qRound(window.height() * 0.58), 320, 520));
}

CountryPickerDialog::CountryPickerDialog(const QList<Country>& shown, Country selected,
                                         std::function<void(const Country&)> onCountryChanged, QWidget* parent)
    : QWidget(parent), selected_(std::move(selected)), onCountryChanged_(std::move(onCountryChanged)) {
  setObjectName(QStringLiteral("CountryPickerDialog"));
  // A QWidget subclass paints a style sheet background only with this attribute.
  setAttribute(Qt::WA_StyledBackground);
  // The id selector keeps the border off the child widgets, and HexArgb keeps the border colour's
  // alpha, which the plain name() drops.
  setStyleSheet(QStringLiteral("#CountryPickerDialog { background: %1; border: 1px solid %2; border-radius: 18px; }")
                    .arg(palette::surface().name(), palette::withOpacity(palette::white(), 0.08).name(QColor::HexArgb)));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 12);
  column->setSpacing(10);

  auto* header = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("Select country"), this);
  title->setFont(themeFont(16, 600));
  title->setStyleSheet(QStringLiteral("color: white;"));
  header->addWidget(title, 1);
  auto* closeButton = new QToolButton(this);
  closeButton->setObjectName(QStringLiteral("CountryPickerClose"));
  closeButton->setAutoRaise(true);
  closeButton->setCursor(Qt::PointingHandCursor);
  closeButton->setIcon(icons::icon(icons::close, palette::white(), 20));
  closeButton->setAccessibleName(QStringLiteral("Close"));
  connect(closeButton, &QToolButton::clicked, this, &CountryPickerDialog::close);
  header->addWidget(closeButton);
  column->addLayout(header);

  auto* searchBox = new QWidget(this);
  searchBox->setObjectName(QStringLiteral("CountrySearchBox"));
  searchBox->setAttribute(Qt::WA_StyledBackground);
  searchBox->setStyleSheet(QStringLiteral("#CountrySearchBox { background: %1; border-radius: 12px; }")
                               .arg(palette::background().name()));
  auto* searchRow = new QHBoxLayout(searchBox);
  searchRow->setContentsMargins(10, 4, 4, 4);
  auto* mark = new QLabel(searchBox);
  mark->setPixmap(icons::pixmap(icons::search, 20, palette::muted(), devicePixelRatioF()));
  searchRow->addWidget(mark);
  search_ = new QLineEdit(searchBox);
  search_->setObjectName(QStringLiteral("CountrySearchField"));
  search_->setFrame(false);
  search_->setFont(themeFont(14));
  search_->setPlaceholderText(QStringLiteral("Search country"));
  search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: white; }"));
  // The filter sees the keys before the line edit does.
  search_->installEventFilter(this);
  searchRow->addWidget(search_, 1);
  auto* clear = new QToolButton(searchBox);
  clear->setObjectName(QStringLiteral("CountrySearchClear"));
  clear->setAutoRaise(true);
  clear->setIcon(icons::icon(icons::close, palette::muted(), 18));
  clear->setAccessibleName(QStringLiteral("Clear"));
  clear->hide();
  // Clearing the field emits textChanged, which brings back the full list and hides this button.
  connect(clear, &QToolButton::clicked, search_, &QLineEdit::clear);
  clear_ = clear;
  searchRow->addWidget(clear);
  column->addWidget(searchBox);
  // onSearchChanged uses list_ and empty_, which are created further down, so the search text must
  // not be set before they exist.
  connect(search_, &QLineEdit::textChanged, this, &CountryPickerDialog::onSearchChanged);

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("CountryList"));
  list_->setFrameShape(QFrame::NoFrame);
  // Holds because the delegate returns the same height for every row; a delegate with varying
  // heights would need this turned off.
  list_->setUniformItemSizes(true);
  list_->setItemDelegate(new CountryTileDelegate(list_));
  list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; outline: none; }"));
  // Clicking a row leaves the focus in the search field, so the arrow keys go on working.
  list_->setFocusPolicy(Qt::NoFocus);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { pick(item->data(kCodeRole).toString()); });
  column->addWidget(list_, 1);
  empty_ = new QLabel(QStringLiteral("No countries found"), this);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  empty_->hide();
  column->addWidget(empty_, 1);

  fill(sortedByEnglishName(shown));
}

void CountryPickerDialog::fill(const QList<Country>& rows) {
  list_->clear();
  for (const Country& row : rows) {
    // Constructing the item with the list as its parent appends it and gives the list ownership.
    auto* item = new QListWidgetItem(row.localizedName(kEnglish), list_);
    item->setData(kCodeRole, row.code);
    item->setData(kSelectedRole, row.code == selected_.code);
  }
  // Each refill moves the current row back to the top, so Enter after typing picks the first
  // match.
  if (!rows.isEmpty()) list_->setCurrentRow(0);
  // The list and the "No countries found" label share one place in the column, and exactly one of
  // them is shown.
  list_->setVisible(!rows.isEmpty());
  empty_->setVisible(rows.isEmpty());
}

void CountryPickerDialog::onSearchChanged(const QString& query) {
  clear_->setVisible(!query.isEmpty());
  fill(sortedByEnglishName(searchCountries(query)));
}

QStringList CountryPickerDialog::shownCodes() const {
  QStringList codes;
  for (int i = 0; i < list_->count(); ++i) codes.append(list_->item(i)->data(kCodeRole).toString());
  return codes;
}

bool CountryPickerDialog::showsEmptyState() const { return list_->count() == 0; }

void CountryPickerDialog::pick(const QString& code) {
  const Country* country = countryByCode(code);
  if (!country) return;
  selected_ = *country;
  // Runs before close, so code waiting for the dialog to close resumes after the new country has
  // been reported.
  if (onCountryChanged_) onCountryChanged_(selected_);
  close();
}

void CountryPickerDialog::close() {
  // Before setHandle, or when the dialog is used outside an overlay, there is no handle to close
  // and the dialog only hides itself.
  if (handle_) handle_.close();
  else hide();
}

void CountryPickerDialog::showEvent(QShowEvent*) { search_->setFocus(); }

bool CountryPickerDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const int count = list_->count();
    switch (key->key()) {
      case Qt::Key_Down:
      case Qt::Key_Up:
        if (count > 0) {
          const int step = key->key() == Qt::Key_Down ? 1 : -1;
          // The clamp stops at both ends without wrapping: Up on row 0 stays on row 0.
          list_->setCurrentRow(std::clamp(list_->currentRow() + step, 0, count - 1));
        }
        // Taken even when the list is empty, so the arrows never reach the line edit.
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // An empty list has no current item, and Enter then does nothing.
        if (QListWidgetItem* item = list_->currentItem()) pick(item->data(kCodeRole).toString());
        return true;
      case Qt::Key_Escape:
        close();
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QCoro::Task<> showCountryPickerDialog(std::function<void(const Country&)> onCountryChanged, Country selected) {
  Overlay* overlay = Overlay::main();
  // Without an overlay the task finishes at once and the callback never runs.
  if (!overlay) co_return;
  auto* dialog = new CountryPickerDialog(countries(), std::move(selected), std::move(onCountryChanged));
  const OverlayHandle handle = overlay->insert(dialog, {.placement = OverlayPlacement::Centre,
                                                        .modal = true,
                                                        .barrierColor = QColor(0, 0, 0, 140),
                                                        .dismissOnBarrierTap = true});
  dialog->setHandle(handle);
  // The dialog is created without a parent and can be sized only once the insertion has given it a
  // host. relayout then places it again with its final size.
  if (QWidget* host = dialog->parentWidget()) {
    dialog->setFixedSize(CountryPickerDialog::sizeFor(host->size()));
    overlay->relayout();
  }
  dialog->searchField()->setFocus();
  // The handle lives in the coroutine's frame, and the dialog is not touched after the wait.
  co_await handle.closed();
}

}  // namespace tolvane

/*
 * Builds the selector from the signed-in user's state and rebuilds it whole on each change of that
 * state. rebuild closes the menu, replaces the chip and decides whether the widget is visible. A
 * left click, or a queued request marked by askPending_, leads to openMenu, which inserts the menu
 * into the main overlay below the chip. Tapping a row closes the menu and starts onOfficeSelected,
 * which changes nothing on screen when it succeeds: the chip follows only when auth_.user reports
 * a change.
 */
#include "presentation/widgets/office_header_dropdown.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "core/exception/data_exception.h"
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/tap_row.h"
#include "presentation/widgets/toast.h"
#include "services/authentication_service.h"

namespace tolvane {
namespace {

// Background of both the chip and the menu. The chip's radius of 18 is half its height of 36,
// which gives it fully round ends; the menu uses 12.
class Rounded : public QWidget {
 public:
  Rounded(QColor fill, double radius, QWidget* parent = nullptr) : QWidget(parent), fill_(fill), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette::withOpacity(Qt::white, 0.08), 1));
    p.setBrush(fill_);
    // The 1 px outline is centred on the path, so the half-pixel inset keeps the whole stroke
    // inside the widget: a 132x36 chip gets a 131x35 path starting at 0.5.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
  }

 private:
  QColor fill_;
  double radius_;
};

QLabel* iconLabel(char32_t glyph, int size, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(icons::pixmap(glyph, size, color, label->devicePixelRatioF()));
  label->setFixedSize(size, size);
  return label;
}

// One row of the menu: the office's name (bold when selected) and, for the selected office, a check.
QWidget* officeMenuRow(const OfficeModel& office, bool selected, std::function<void()> onTap, QWidget* parent) {
  auto* rowWidget = new TapRow(std::move(onTap), Qt::transparent, palette::raisedSurface(), 0, parent);
  rowWidget->setObjectName(QStringLiteral("office_row_") + QString::number(office.id));
  auto* row = new QHBoxLayout(rowWidget);
  row->setContentsMargins(14, 10, 12, 10);
  row->setSpacing(8);
  auto* name = new ElidedLabel(office.name, 1, rowWidget);
  name->setFont(themeFont(14, selected ? 700 : 400));
  name->setColor(Qt::white);
  // The label lets mouse events through, so a click on the text counts as a click on the row below
  // it.
  name->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(name, 1, Qt::AlignVCenter);
  if (selected) row->addWidget(iconLabel(icons::check, 18, palette::accent(), rowWidget));
  return rowWidget;
}

}  // namespace

std::optional<OfficeModel> resolveSelectedOffice(const QList<OfficeModel>& offices,
                                                 std::optional<qint64> activeOfficeId) {
  // Must come before the rest: the last line calls first(), which needs a list with at least one
  // entry.
  if (offices.isEmpty()) return std::nullopt;
  // With offices 3, 7 (default) and 9, an active id of 9 gives 9. An active id of 5 logs the
  // warning and gives 7, or 3 if no office were the default. No active id gives the same fallback
  // without a warning.
  if (activeOfficeId) {
    for (const OfficeModel& office : offices)
      if (office.id == *activeOfficeId) return office;
    logWarning(QStringLiteral("[OfficeHeaderDropdown] active_office_id=") + QString::number(*activeOfficeId) +
               QStringLiteral(" not found in offices list; showing fallback"));
  }
  for (const OfficeModel& office : offices)
    if (office.isDefault) return office;
  return offices.first();
}

namespace {

// The office the chip and the menu mark as chosen: none while the session still needs a choice and has no
// office of its own, so nothing looks chosen that the server does not hold.
std::optional<OfficeModel> shownOffice(const UserModel& user) {
  // False both when there is no active id and when the id names an office missing from the list.
  // With offices 3 and 7 and an active id of 5, a session that needs a choice therefore shows
  // none, where resolveSelectedOffice alone would have fallen back to one of them.
  const bool held = std::any_of(user.offices.begin(), user.offices.end(),
                                [&](const OfficeModel& o) { return user.activeOfficeId && o.id == *user.activeOfficeId; });
  if (user.needsOfficeSelection && !held) return std::nullopt;
  return resolveSelectedOffice(user.offices, user.activeOfficeId);
}

}  // namespace

OfficeHeaderDropdown::OfficeHeaderDropdown(AuthService& auth, QWidget* parent) : QWidget(parent), auth_(auth) {
  setObjectName(QStringLiteral("OfficeHeaderDropdown"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Passing this as the context ends the connection together with the widget. The service is held
  // by reference and must outlive the selector.
  connect(&auth_.user, &ObservableBase::changed, this, [this] { rebuild(); });
  rebuild();
}

void OfficeHeaderDropdown::rebuild() {
  // The menu is anchored to the chip, so it closes before the chip is taken away.
  menu_.close();
  if (chip_) {
    // deleteLater leaves the old chip alive until the event loop runs, so it is taken out of the
    // layout and hidden now; otherwise it would stand beside its replacement for a moment.
    layout()->removeWidget(chip_);
    chip_->hide();
    chip_->deleteLater();
  }
  // Stays null on the early return below, and that is how mouseReleaseEvent and openMenu know
  // there is nothing to open.
  chip_ = nullptr;
  const auto user = auth_.user();
  // With one office there is nothing to switch: the bar gives its place to its other entries.
  if (!user || user->offices.size() < 2) {
    hide();
    return;
  }
  // Without a parent, show() would open the selector as a window of its own.
  if (parentWidget()) show();
  // No result here has two effects: the chip reads "Choose office", and askPending_ is set at the
  // end.
  const auto selected = shownOffice(*user);
  chip_ = new Rounded(palette::surface(), 18, this);
  chip_->setObjectName(QStringLiteral("office_dropdown_") +
                       (user->activeOfficeId ? QString::number(*user->activeOfficeId) : QStringLiteral("null")));
  chip_->setToolTip(translate(QStringLiteral("Office")));
  chip_->setCursor(Qt::PointingHandCursor);
  chip_->setMaximumWidth(132);
  chip_->setFixedHeight(36);
  auto* row = new QHBoxLayout(chip_);
  row->setContentsMargins(10, 0, 4, 0);
  row->setSpacing(4);
  row->addWidget(iconLabel(icons::business, 16, palette::blueGrey100(), chip_));
  auto* name = new ElidedLabel(selected ? selected->name : translate(QStringLiteral("Choose office")), 1, chip_);
  name->setObjectName(QStringLiteral("office_name"));
  name->setFont(themeFont(13, 600));
  name->setColor(Qt::white);
  name->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(name, 1, Qt::AlignVCenter);
  row->addWidget(iconLabel(icons::arrowDropDown, 20, palette::blueGrey100(), chip_));
  // The chip and its children let clicks through to this widget, whose mouseReleaseEvent opens the
  // menu.
  chip_->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout()->addWidget(chip_);
  setMinimumSize(0, 0);
  setMaximumSize(132, QWIDGETSIZE_MAX);
  setFixedHeight(36);
  // A session that needs an office asks for one as soon as the bar shows.
  askPending_ = !selected;
  // Asks at once for a selector that is already visible. For one still hidden, the queued check
  // finds it invisible and leaves the flag set for showEvent.
  askIfPending();
}

void OfficeHeaderDropdown::askIfPending() {
  if (!askPending_) return;
  // Queued because the callers are in the middle of a rebuild or a show event; the menu opens only
  // after they have finished.
  QMetaObject::invokeMethod(
      this,
      [self = QPointer<OfficeHeaderDropdown>(this)] {
        // Checked again because the state may change before the call runs. If two calls are
        // queued, the first clears the flag and the second stops here.
        if (!self || !self->askPending_ || !self->isVisible()) return;
        // Cleared before opening, so a user who closes the menu without choosing is not asked
        // again on the next show, only after another rebuild that finds no office.
        self->askPending_ = false;
        self->openMenu();
      },
      Qt::QueuedConnection);
}

void OfficeHeaderDropdown::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  askIfPending();
}

void OfficeHeaderDropdown::mouseReleaseEvent(QMouseEvent* event) {
  // A press that is dragged off the widget and released outside it opens nothing.
  if (chip_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) openMenu();
}

void OfficeHeaderDropdown::openMenu() {
  const auto user = auth_.user();
  Overlay* overlay = Overlay::main();
  // The isOpen check keeps a click and a queued request from inserting two menus.
  if (!chip_ || !user || !overlay || menu_.isOpen()) return;
  const auto selected = shownOffice(*user);
  // -1 stands for no selection and matches no row, as long as no office has that id.
  QWidget* content = buildMenu(user->offices, selected ? selected->id : -1);
  QPointer<OfficeHeaderDropdown> self(this);
  menu_ = overlay->insert(content, {.placement = OverlayPlacement::Anchored,
                                    .anchor = chip_,
                                    .anchorOffset = QPoint(0, 6),
                                    .minWidth = 180,
                                    .onOutsideTap = [self] {
                                      if (self) self->menu_.close();
                                    }});
}

QWidget* OfficeHeaderDropdown::buildMenu(const QList<OfficeModel>& offices, qint64 selectedId) {
  auto* menu = new Rounded(palette::surface(), 12);
  menu->setObjectName(QStringLiteral("OfficeMenu"));
  auto* column = new QVBoxLayout(menu);
  column->setContentsMargins(0, 6, 0, 6);
  column->setSpacing(0);
  QPointer<OfficeHeaderDropdown> self(this);
  for (const OfficeModel& office : offices) {
    // Copied because the row's callback runs long after the list, which openMenu holds in a local,
    // is gone.
    const qint64 id = office.id;
    column->addWidget(officeMenuRow(office, office.id == selectedId,
                                        [self, id] {
                                          if (!self) return;
                                          // The menu closes before the request starts, so no
                                          // second row can be tapped while the answer is awaited.
                                          self->menu_.close();
                                          self->onOfficeSelected(id);
                                        },
                                        menu));
  }
  return menu;
}

QCoro::Task<> OfficeHeaderDropdown::onOfficeSelected(qint64 officeId) {
  // Nothing after the co_await below touches a member, so the selector may be destroyed while the
  // request is still running. Keep it so when adding code after the await.
  AuthService& auth = auth_;
  std::optional<QString> failure;
  try {
    co_await auth.setActiveOffice(officeId);
  } catch (const DataException& e) {
    failure = e.message();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!failure) co_return;
  logError(QStringLiteral("[OfficeHeaderDropdown] failed to switch office id=") + QString::number(officeId),
           {.error = *failure});
  Toast::error(translate(QStringLiteral("Could not switch office")), *failure);
}

}  // namespace tolvane

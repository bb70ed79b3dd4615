/*
 * Shows a bar with two faces, the header and the search field, that slide vertically past each
 * other. One value, s_, places both: openSearch and closeSearch set searching_ and send s_ towards
 * 1 or 0 through slideTo, and placeFaces turns it into geometry on each animation step, resize and
 * rebuild. The header is replaced whenever the user or the density changes, while the search face
 * stays for the bar's lifetime, so typed text survives a rebuild. Changes of the network quality
 * go straight to the bars of the current header.
 */
#include "presentation/widgets/nav_appbar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/clock.h"
#include "core/locales/translate.h"
#include "presentation/navigation/motion.h"
#include "presentation/bindings/shell_neighbours.h"
#include "presentation/theme/density_watch.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/name_avatar.h"
#include "presentation/widgets/network_signal_bars.h"
#include "presentation/widgets/office_header_dropdown.h"
#include "presentation/widgets/status_badge.h"
#include "presentation/widgets/tap_row.h"
#include "services/authentication_service.h"

namespace tolvane {
namespace {

constexpr int kSlideMs = 300;

// The parent is also the connection's context, so the callback is dropped with either widget. An
// empty callback leaves a button that does nothing.
QToolButton* iconButton(char32_t glyph, const QString& tip, const QString& name, std::function<void()> onTap,
                        QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setToolTip(tip);
  button->setIcon(icons::icon(glyph, Qt::white, 22));
  button->setIconSize(QSize(22, 22));
  button->setFixedSize(36, 36);
  button->setCursor(Qt::PointingHandCursor);
  button->setAutoRaise(true);
  QObject::connect(button, &QToolButton::clicked, parent, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
  return button;
}

}  // namespace

NavAppbar::NavAppbar(Options options, QWidget* parent)
    : NavAppbar(std::move(options), AuthService::instance(), ShellNeighbours::current(), parent) {}

// The bar keeps auth and neighbours as references and reads them at every rebuild, so both must
// outlive it.
NavAppbar::NavAppbar(Options options, AuthService& auth, ShellNeighbours& neighbours, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), auth_(auth), neighbours_(neighbours), slide_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("NavAppbar"));
  setFixedHeight(kHeight);
  if (options_.trailing) options_.trailing->setParent(this);

  search_ = new QWidget(this);
  search_->setObjectName(QStringLiteral("search"));
  auto* searchRow = new QHBoxLayout(search_);
  searchRow->setContentsMargins(12, 8, 12, 8);
  searchField_ = new QLineEdit(search_);
  searchField_->setObjectName(QStringLiteral("NavAppbarSearchField"));
  searchField_->setPlaceholderText(translate(QStringLiteral("Type here to search ...")));
  searchField_->setFont(themeFont(14));
  searchField_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: white; border: none; border-radius: 18px;"
                                             " padding: 0 14px; min-height: 36px; }")
                                  .arg(palette::surface().name()));
  searchRow->addWidget(searchField_, 1);
  searchRow->addWidget(iconButton(icons::close, QString(), QStringLiteral("NavAppbarSearchClear"),
                                  [this] { closeSearch(); }, search_));
  connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Only typing during a search counts. Emptying the field by hand closes the search just as the
    // clear button does.
    if (!searching_) return;
    if (text.isEmpty()) {
      closeSearch();
    } else if (options_.onSearch) {
      options_.onSearch(text);
    }
  });

  slide_->setStartValue(0.0);
  slide_->setEndValue(1.0);
  connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    s_ = v.toDouble();
    placeFaces();
  });
  auto* watch = new DensityWatch(this, [this](DesktopDensity density) {
    density_ = density;
    rebuildHeader();
  });
  // The starting density is read here because the first rebuildHeader below already sizes the
  // header by it.
  density_ = watch->density();
  connect(&auth_.user, &ObservableBase::changed, this, [this] { rebuildHeader(); });
  // The bars change with nearly every probe of the network: they are set in place, not the header rebuilt.
  const auto showBars = [this] {
    // The lambda looks bars_ up at each call, since every rebuild of the header replaces the bars.
    if (bars_) bars_->setLevel(neighbours_.networkBars(), neighbours_.networkQualityText());
  };
  connect(&neighbours_.networkBars, &ObservableBase::changed, this, showBars);
  connect(&neighbours_.networkQualityText, &ObservableBase::changed, this, showBars);
  rebuildHeader();
}

// Replaces the whole header with one built from the current user, density and network state. It
// may run at any point of a search or slide: s_ is left alone and placeFaces puts the new header
// where the old one was.
void NavAppbar::rebuildHeader() {
  // Asked before the old header is hidden, because hiding takes the focus away from its children.
  const bool hadFocus = header_ && header_->isAncestorOf(focusWidget());
  // Deleting the old header deletes its children too, so the trailing widget has to leave it
  // first.
  if (options_.trailing) options_.trailing->setParent(this);  // kept across rebuilds
  if (header_) {
    header_->hide();
    // Deferred, so that a handler still running in one of the old header's widgets can finish
    // before they go.
    header_->deleteLater();
  }
  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("header"));
  const auto user = auth_.user();
  const bool compact = density_.compact;
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(0);
  row->addWidget(iconButton(icons::menu, translate(QStringLiteral("menu")), QStringLiteral("menu"),
                            options_.onMenuTap, header_));
  row->addSpacing(12);
  row->addWidget(new NameAvatar(user ? user->name : QString(),
                                {.diameter = compact ? 32.0 : 40.0,
                                 .showPresence = true,
                                 .agentState = user ? std::optional<QString>(user->agentState) : std::nullopt,
                                 .onTap = options_.onProfileTap},
                                header_));
  // With nobody signed in there is no identity block, and the avatar and the profile badge get no
  // agent state.
  if (user) {
    auto* block = new TapRow(options_.onProfileTap, Qt::transparent, Qt::transparent, 0, header_);
    block->setObjectName(QStringLiteral("NavAppbarIdentity"));
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(compact ? 12 : 16, 0, 8, 0);
    lines->setSpacing(1);
    lines->addStretch();
    auto* name = new ElidedLabel(user->name, 1, block);
    name->setObjectName(QStringLiteral("NavAppbarName"));
    name->setFont(themeFont(compact ? 14 : 16, 600));
    name->setColor(Qt::white);
    auto* extension = new ElidedLabel(
        translate(QStringLiteral("Extension")) + QStringLiteral(": ") + user->extensionRoute, 1, block);
    extension->setObjectName(QStringLiteral("NavAppbarExtension"));
    extension->setFont(themeFont(compact ? 11 : 12));
    extension->setColor(palette::muted());
    // The labels let clicks through to the block, which carries the tap.
    for (QWidget* w : {static_cast<QWidget*>(name), static_cast<QWidget*>(extension)})
      w->setAttribute(Qt::WA_TransparentForMouseEvents);
    lines->addWidget(name);
    lines->addWidget(extension);
    lines->addStretch();
    // Only the identity itself opens the profile: the header's empty middle, where toasts come and go, is no
    // button. The block still shrinks to elide a long name.
    block->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(block, 0);
    row->addStretch(1);
  } else {
    row->addStretch(1);
  }
  // From here on showBars reaches the new header's bars; the old ones go with their header.
  bars_ = new NetworkSignalBars(neighbours_.networkBars(), 16, neighbours_.networkQualityText(), header_);
  row->addWidget(bars_);
  row->addSpacing(10);
  row->addWidget(new OfficeHeaderDropdown(auth_, header_));
  if (options_.onSearch) {
    row->addSpacing(4);
    row->addWidget(iconButton(icons::search, QString(), QStringLiteral("NavAppbarSearch"), [this] { openSearch(); },
                              header_));
  }
  auto* profileIcon = new QLabel;
  profileIcon->setPixmap(icons::pixmap(icons::personOutline, 24, Qt::white, devicePixelRatioF()));
  profileIcon->setFixedSize(24, 24);
  auto* profileButton = new TapRow(options_.onProfileTap, Qt::transparent, Qt::transparent, 0, header_);
  profileButton->setObjectName(QStringLiteral("NavAppbarProfile"));
  profileButton->setFixedSize(40, 40);
  auto* badge = new StatusBadge(profileIcon, user ? std::optional<QString>(user->agentState) : std::nullopt, 10, 1.5,
                                profileButton);
  badge->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Centres the 24 pixel icon in the 40 pixel button: (40 - 24) / 2 = 8 on each side.
  badge->setGeometry(8, 8, 24, 24);
  row->addSpacing(4);
  row->addWidget(profileButton);
  if (options_.trailing) {
    options_.trailing->setParent(header_);
    row->addWidget(options_.trailing);
    // Qt hides a widget when its parent changes, so it must be shown again after each move.
    options_.trailing->show();
  }
  // A child added to a visible parent stays hidden until shown. placeFaces then hides the header
  // again if the search face is fully in.
  header_->show();
  placeFaces();
  // The child that had the focus is gone, so the new header as a whole takes it.
  if (hadFocus) header_->setFocus();
}

// Reports an empty query at once, before anything is typed. closeSearch reports one too, but
// searching_ is set before either call, so a callback can tell the two apart with isSearching().
void NavAppbar::openSearch() {
  searching_ = true;
  slideTo(true);
  if (options_.onSearch) options_.onSearch(QString());
  QPointer<NavAppbar> self(this);
  // The focus waits until the slide is over. By then the search may have been closed again or the
  // bar hidden, and in both cases the field must not take the focus.
  singleShot(motion::duration(kSlideMs), this, [self] {
    if (self && self->searching_ && self->isVisible()) self->searchField_->setFocus();
  });
}

void NavAppbar::closeSearch() {
  searchField_->clearFocus();
  searching_ = false;
  {
    // Clearing would otherwise send textChanged with an empty text, the same signal that asks for
    // the search to close.
    const QSignalBlocker quiet(searchField_);
    searchField_->clear();
  }
  slideTo(false);
  if (options_.onSearch) options_.onSearch(QString());
}

// Starts from the present s_ and not from the opposite end, so a search closed halfway, say at
// 0.4, runs from 0.4 to 0 without a jump. It still takes the full duration.
void NavAppbar::slideTo(bool searching) {
  slide_->stop();
  const double target = searching ? 1.0 : 0.0;
  const int ms = motion::duration(kSlideMs);
  // With no duration to animate, the faces go straight to their end position.
  if (ms <= 0) {
    s_ = target;
    placeFaces();
    return;
  }
  slide_->setStartValue(s_);
  slide_->setEndValue(target);
  slide_->setDuration(ms);
  slide_->start();
}

// The two faces stay edge to edge: with h = 56 and s_ = 0.25 the header sits at -14 and ends at
// 42, where the search face begins.
void NavAppbar::placeFaces() {
  const int h = height();
  // The header face leaves upwards, the search face comes in from below.
  if (header_) {
    header_->setGeometry(0, qRound(-h * s_), width(), h);
    // A face that has slid out completely is hidden, which also keeps it out of the keyboard's tab
    // order.
    header_->setVisible(s_ < 1.0);
  }
  search_->setGeometry(0, qRound(h * (1 - s_)), width(), h);
  search_->setVisible(s_ > 0.0);
}

void NavAppbar::resizeEvent(QResizeEvent*) { placeFaces(); }

void NavAppbar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette::background());
}

}  // namespace tolvane

/*
 * Builds the drawer's panel once, in the constructor, from the options handed over: a header, the
 * profile card, a scrolling list of accounts and entries, and fixed tiles at the bottom. tile(),
 * profileCard() and accountTile() each return a finished row that carries its callback from
 * options_. The options are read only while building, so a change of account, permission or unread
 * count needs a new NavDrawer. Texts and glyphs let mouse events through, so a tap on them lands
 * on the row that holds them.
 */
#include "presentation/screens/drawer/nav_drawer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/locales/translate.h"
#include "presentation/widgets/badge_text.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/animated_splash_background.h"
#include "presentation/widgets/app_version_label.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/name_avatar.h"
#include "presentation/widgets/tap_row.h"
#include "presentation/widgets/network_signal_bars.h"

namespace tolvane {
namespace {

// The gap around the panel. The panel ends at 10 + 310 = 320 and the fully opened page starts at
// 330, which leaves the same 10 between them.
constexpr int kInset = 10;
// Used for both the painted background and the mask, whose corners have to coincide.
constexpr double kRadius = 18;

QLabel* glyphLabel(char32_t glyph, int size, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(icons::pixmap(glyph, size, color, 2.0));
  label->setFixedSize(size, size);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

ElidedLabel* drawerText(const QString& value, double size, int weight, const QColor& color, QWidget* parent) {
  auto* label = new ElidedLabel(value, 1, parent);
  label->setFont(themeFont(size, weight));
  label->setColor(color);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// `key` is the row's object name as well as the translation key of its text and accessible name,
// so changing it changes all three. A destructive tile takes the accent color for its icon, icon
// box and text; the row's fill stays the same.
QWidget* tile(const QString& key, char32_t icon, std::function<void()> onTap, bool destructive, QWidget* parent) {
  const QColor color = destructive ? palette::accent() : QColor(Qt::white);
  const QColor fill = palette::withOpacity(palette::surface(), 0.85);
  auto* row = new TapRow(std::move(onTap), fill, fill.lighter(125), 12, parent);
  row->setObjectName(key);
  row->setAccessibleName(translate(key));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(10, 8, 10, 8);
  layout->setSpacing(12);
  auto* iconBox = new QWidget(row);
  iconBox->setFixedSize(34, 34);
  iconBox->setAttribute(Qt::WA_TransparentForMouseEvents);
  // HexArgb carries the alpha into the style sheet; a plain name() would give an opaque box.
  iconBox->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                             .arg(palette::withOpacity(color, 0.12).name(QColor::HexArgb)));
  auto* iconLayout = new QHBoxLayout(iconBox);
  iconLayout->setContentsMargins(0, 0, 0, 0);
  iconLayout->addWidget(glyphLabel(icon, 20, color, iconBox), 0, Qt::AlignCenter);
  layout->addWidget(iconBox);
  layout->addWidget(drawerText(translate(key), 14, 600, color, row), 1, Qt::AlignVCenter);
  layout->addWidget(glyphLabel(icons::chevronRight, 18, palette::muted(), row));
  return row;
}

// The drawer's panel: rounded, with the breathing background behind its content.
class Panel : public QWidget {
 public:
  using QWidget::QWidget;
  // A child of the panel, set right after construction; resizeEvent() keeps it as large as the
  // panel.
  QWidget* backdrop = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette::background());
    p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
  }
  // The rounded painting shapes only the panel's own background. The mask clips the children too,
  // so the rectangular backdrop does not show in the corners. It is made from the current size and
  // must be made anew at each resize.
  void resizeEvent(QResizeEvent*) override {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    if (backdrop) backdrop->setGeometry(rect());
  }
};

}  // namespace

// An empty optional equals no id, so without an active account each account may show a badge. An
// id missing from the hash counts as 0 and gives an empty text, which accountTile() takes as "no
// pill".
QString NavDrawer::accountBadgeText(qint64 accountId, const std::optional<qint64>& activeUserId,
                                    const QHash<qint64, int>& unreadByAccount) {
  if (activeUserId == accountId) return {};
  const int unread = unreadByAccount.value(accountId, 0);
  return unread > 0 ? navBadgeText(unread) : QString();
}

// options_ is filled in the initializer list because buildPanel() already reads it. The panel gets
// its place later, in resizeEvent().
NavDrawer::NavDrawer(NavDrawerOptions options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("NavDrawer"));
  panel_ = buildPanel();
}

// Only the height follows the drawer: a drawer 800 high gets a panel of 780, and below 20 the
// height stops at 0 instead of turning negative.
void NavDrawer::resizeEvent(QResizeEvent*) {
  panel_->setGeometry(kInset, kInset, kPanelWidth, std::max(0, height() - 2 * kInset));
}

// The order of the additions is the order on screen. Only the scroll area is added with a stretch,
// so it takes the spare height and the divider, the last two tiles and the version stay at the
// bottom.
QWidget* NavDrawer::buildPanel() {
  auto* panel = new Panel(this);
  panel->setObjectName(QStringLiteral("NavDrawerPanel"));
  // Fast at first, then slowing: the breathing of the splash screen, behind the drawer's content.
  panel->backdrop = new AnimatedSplashBackground(1, 1.45, 14000, 0.9, QEasingCurve::OutCubic, panel);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(14, 14, 14, 10);
  column->setSpacing(12);

  auto* header = new QHBoxLayout;
  auto* title = drawerText(translate(QStringLiteral("menu")), 20, 700, Qt::white, panel);
  title->setObjectName(QStringLiteral("menu"));
  header->addWidget(title, 1, Qt::AlignVCenter);
  const QColor closeFill = palette::withOpacity(Qt::white, 0.1);
  auto* close = new TapRow(options_.onClose, closeFill, closeFill.lighter(150), 12, panel);
  close->setObjectName(QStringLiteral("NavDrawerClose"));
  close->setFixedSize(36, 36);
  auto* closeLayout = new QHBoxLayout(close);
  closeLayout->setContentsMargins(0, 0, 0, 0);
  closeLayout->addWidget(glyphLabel(icons::close, 20, Qt::white, close), 0, Qt::AlignCenter);
  header->addWidget(close);
  column->addLayout(header);
  column->addWidget(profileCard());

  auto* scroll = new QScrollArea(panel);
  scroll->setObjectName(QStringLiteral("NavDrawerList"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  // Created without a parent: setWidget() takes ownership, and it expects the layout to be set by
  // then.
  auto* list = new QWidget;
  auto* entries = new QVBoxLayout(list);
  entries->setContentsMargins(0, 0, 0, 0);
  entries->setSpacing(8);
  // With a single session there is nothing to switch to, so both the heading and the account tiles
  // are left out.
  if (options_.sessions.size() > 1) {
    auto* label = drawerText(translate(QStringLiteral("accounts")).toUpper(), 11, 700, palette::muted(), list);
    label->setObjectName(QStringLiteral("accounts"));
    entries->addWidget(label);
    for (const UserModel& account : options_.sessions) entries->addWidget(accountTile(account));
  }
  // Without a permission test the answer is no, which hides Calendar, Meetings and Fax. Home and
  // Preferences do not ask.
  auto allowed = [this](const char* permission) {
    return options_.hasPermission && options_.hasPermission(QString::fromLatin1(permission));
  };
  entries->addWidget(tile(QStringLiteral("home"), icons::home, options_.onHome, false, list));
  if (allowed("calendarevent.read"))
    entries->addWidget(tile(QStringLiteral("calendar"), icons::calendarMonth, options_.onCalendar, false, list));
  if (allowed("meeting.read"))
    entries->addWidget(tile(QStringLiteral("meetings"), icons::videocam, options_.onMeetings, false, list));
  if (allowed("fax.read")) entries->addWidget(tile(QStringLiteral("fax"), icons::fax, options_.onFax, false, list));
  entries->addWidget(tile(QStringLiteral("preferences"), icons::tune, options_.onPreferences, false, list));
  // Keeps the entries together at the top when they do not fill the list's height.
  entries->addStretch(1);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);

  auto* divider = new QWidget(panel);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(palette::withOpacity(Qt::white, 0.12).name(QColor::HexArgb)));
  column->addWidget(divider);
  column->addWidget(tile(QStringLiteral("addAccount"), icons::personAdd, options_.onAddAccount, false, panel));
  column->addWidget(tile(QStringLiteral("logout"), icons::logout, options_.onLogout, true, panel));
  column->addWidget(new AppVersionLabel(panel));

  // Puts the backdrop beneath all its siblings, so it cannot cover the content.
  panel->backdrop->lower();
  return panel;
}

// The card and the avatar on it get the same callback, so a tap on either leads to the profile.
QWidget* NavDrawer::profileCard() {
  const QColor cardFill = palette::withOpacity(palette::surface(), 0.9);
  auto* card = new TapRow(options_.onProfile, cardFill, cardFill.lighter(125), 12);
  card->setObjectName(QStringLiteral("NavDrawerProfile"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 10, 10, 10);
  row->setSpacing(12);
  // Stays empty when there is no active account or when it is not among the sessions; the avatar
  // then shows no presence.
  std::optional<QString> agentState;
  for (const UserModel& account : options_.sessions)
    if (account.id == options_.activeUserId) agentState = account.agentState;
  row->addWidget(new NameAvatar(options_.name, {.diameter = 40,
                                               .showPresence = agentState.has_value(),
                                               .agentState = agentState,
                                               .onTap = options_.onProfile},
                                card));
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  lines->addStretch();
  lines->addWidget(drawerText(options_.name, 15, 700, Qt::white, card));
  if (!options_.email.isEmpty()) lines->addWidget(drawerText(options_.email, 12, 400, palette::blueGrey100(), card));
  lines->addStretch();
  row->addLayout(lines, 1);
  row->addWidget(new NetworkSignalBars(options_.networkBars, 16, options_.networkQualityText, card));
  row->addWidget(glyphLabel(icons::chevronRight, 18, palette::muted(), card));
  return card;
}

// The active account is marked by the success color, a check icon, bold text and a label, and has
// nothing to call. Another account gets the switch callback, if one was given, and a pill when it
// has unread items.
QWidget* NavDrawer::accountTile(const UserModel& account) {
  const bool active = options_.activeUserId == account.id;
  std::function<void()> onTap;
  if (!active && options_.onSwitchAccount) {
    // The callback keeps its own copies of the id and the function, so it depends neither on
    // `account` nor on options_ when it runs.
    const qint64 id = account.id;
    auto switchTo = options_.onSwitchAccount;
    onTap = [switchTo, id] { switchTo(id); };
  }
  const QColor fill = active ? palette::withOpacity(palette::success(), 0.16) : palette::withOpacity(palette::surface(), 0.85);
  auto* row = new TapRow(onTap, fill, fill.lighter(125), 12);
  row->setObjectName(QStringLiteral("account_") + QString::number(account.id));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(10, 8, 10, 8);
  layout->setSpacing(10);
  layout->addWidget(glyphLabel(active ? icons::checkCircle : icons::accountCircle, 22,
                               active ? palette::success() : palette::blueGrey100(), row));
  // The stretches above and below hold the two lines together in the middle of the row.
  auto* lines = new QVBoxLayout;
  lines->setSpacing(1);
  lines->addStretch();
  lines->addWidget(drawerText(account.name, 14, active ? 700 : 500, Qt::white, row));
  lines->addWidget(drawerText(account.email, 12, 400, palette::muted(), row));
  lines->addStretch();
  layout->addLayout(lines, 1);
  if (active) {
    auto* label = drawerText(translate(QStringLiteral("active")), 12, 700, palette::success(), row);
    label->setObjectName(QStringLiteral("active"));
    layout->addWidget(label);
  } else {
    const QString badge = accountBadgeText(account.id, options_.activeUserId, options_.unreadByAccount);
    if (!badge.isEmpty()) {
      auto* pill = new QLabel(badge, row);
      pill->setObjectName(QStringLiteral("account_badge_") + QString::number(account.id));
      pill->setTextFormat(Qt::PlainText);
      pill->setAlignment(Qt::AlignCenter);
      pill->setFont(themeFont(11, 700));
      // The text's width plus 14, but at least 22: a text 6 wide gets 22, one 24 wide gets 38. The
      // height of 20 is twice the border radius, which makes the ends half circles.
      pill->setFixedSize(std::max(22, pill->fontMetrics().horizontalAdvance(badge) + 14), 20);
      pill->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 10px; }")
                              .arg(palette::accent().name()));
      layout->addWidget(pill);
    }
  }
  return row;
}

}  // namespace tolvane

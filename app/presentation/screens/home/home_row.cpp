/*
 * Builds the card for one inbox item: a mark or avatar, a title over a subtitle, and the date with
 * a duration or unread count at the end. There are two shapes: a voicemail card, where the header
 * takes the click and a player may sit below it, and a plain card that is clickable as a whole.
 * Handlers hold a copy of the item and a guarded pointer to the controller, so a click works on
 * the item as it was when the row was built. Apart from the player, which follows the playback
 * state, a row shows changes only when it is built again.
 */
#include "presentation/screens/home/home_row.h"

#include "presentation/theme/row_menu.h"

#include "core/locales/translate.h"
#include "core/utils/timezone_utils.h"
#include "models/role_permissions.h"
#include "presentation/screens/fax/fax_navigation.h"
#include "presentation/screens/home/home_controller.h"
#include "presentation/screens/home/home_ports.h"
#include "presentation/screens/home/home_tabs.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/inline_player.h"
#include "presentation/widgets/name_avatar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

namespace home_colors {
QColor green() { return QColor(0x34, 0xC8, 0x5A); }
QColor amber() { return QColor(0xFF, 0xC1, 0x07); }
QColor red() { return QColor(0xFF, 0x5D, 0x5D); }
QColor signalRed() { return QColor(0xD7, 0x41, 0x27); }
QColor violet() { return QColor(0xA1, 0x00, 0xFF); }
QColor grey() { return QColor(0x7A, 0x81, 0x94); }
}  // namespace home_colors

namespace {

constexpr char32_t kCallMissed = 0xE0B4;
constexpr char32_t kVoicemail = 0xE0D9;
constexpr char32_t kStar = 0xE838;
constexpr char32_t kReport = 0xE160;
constexpr char32_t kPersonAdd = 0xE7FE;
constexpr char32_t kSms = 0xE625;
constexpr char32_t kCall = 0xE0B0;

struct CallLook {
  char32_t glyph;
  QColor color;
};

// Unanswered calls are sorted out first, and both directions share one glyph, so only red or amber
// tells incoming from outgoing. A call that is neither incoming nor outgoing ends at the last
// line, with the green outgoing arrow, whether it was answered or not.
CallLook callLook(const CdrModel& c) {
  if (!c.isAnswered() && c.isIncoming()) return {kCallMissed, home_colors::red()};
  if (!c.isAnswered() && c.isOutgoing()) return {kCallMissed, home_colors::amber()};
  if (c.isIncoming()) return {icons::callReceived, home_colors::green()};
  return {icons::callMade, home_colors::green()};
}

// A round mark tinted at 20% of its colour with a glyph in the colour.
class RoundMark : public QWidget {
 public:
  RoundMark(char32_t glyph, QColor color, int size, QWidget* parent) : QWidget(parent), glyph_(glyph), color_(color) {
    setFixedSize(size, size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette::withOpacity(color_, 0.2));
    p.drawEllipse(rect());
    // A mark of 40 pixels gets a 20 pixel glyph placed 10 from the left and top; the compact 32
    // gives 16 and 8.
    const int glyphSize = width() / 2;
    // The device pixel ratio goes along so that the glyph is drawn sharp on a scaled screen.
    p.drawPixmap((width() - glyphSize) / 2, (height() - glyphSize) / 2,
                 icons::pixmap(glyph_, glyphSize, color_, devicePixelRatioF()));
  }

 private:
  char32_t glyph_;
  QColor color_;
};

QLabel* textLabel(const QString& text, const QColor& color, int pixelSize, bool bold, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // QLabel would otherwise guess the format and could render text that looks like markup as rich
  // text.
  label->setTextFormat(Qt::PlainText);
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
  label->setFont(f);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
  return label;
}

ElidedLabel* elided(const QString& text, const QColor& color, int pixelSize, bool medium, QWidget* parent) {
  auto* label = new ElidedLabel(text, 1, parent);
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  if (medium) f.setWeight(QFont::Medium);
  label->setFont(f);
  label->setColor(color);
  return label;
}

QWidget* leadingMark(HomeController& controller, const InboxItemModel& item, int size, QWidget* parent) {
  switch (item.type) {
    case InboxItemType::call: {
      // A call without its record gets an empty square of the same size, so its texts still line
      // up with those of other rows.
      if (!item.cdr) {
        auto* none = new QWidget(parent);
        none->setFixedSize(size, size);
        return none;
      }
      const CallLook look = callLook(*item.cdr);
      return new RoundMark(look.glyph, look.color, size, parent);
    }
    case InboxItemType::voicemail: return new RoundMark(kVoicemail, home_colors::violet(), size, parent);
    default: {
      QString name = controller.displayNameOf(item);
      // An unnamed item falls back to its number for the avatar, except a chat, whose name stays
      // empty.
      if (name.isEmpty() && item.type != InboxItemType::chat) name = item.phoneNumber();
      return new NameAvatar(name, {.diameter = double(size)}, parent);
    }
  }
}

// Follows the same tests as callLook, so the subtitle has the colour of the mark beside it; a
// change to one needs the same change in the other. A call without a record has no mark but still
// gets green.
QColor subtitleColor(const InboxItemModel& item) {
  switch (item.type) {
    case InboxItemType::call:
      if (item.cdr && !item.cdr->isAnswered() && item.cdr->isIncoming()) return home_colors::red();
      if (item.cdr && !item.cdr->isAnswered() && item.cdr->isOutgoing()) return home_colors::amber();
      return home_colors::green();
    case InboxItemType::voicemail: return home_colors::violet();
    default: return home_colors::grey();
  }
}

// An item without a date gives an empty text; its label is added all the same.
QString dateText(const InboxItemModel& item) {
  return item.date ? UserTimezoneDateTime::toUserDisplayDateTimeCompact(item.date->toQDateTime()) : QString();
}

QWidget* trailingDetails(HomeController& controller, const InboxItemModel& item, bool compact, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  const int small = compact ? 11 : 12;
  // A call without a duration shows the date alone. Voicemails also get just the date, as neither
  // branch takes them.
  if (item.type == InboxItemType::call && item.cdr && item.cdr->callDuration) {
    column->addWidget(textLabel(item.cdr->formattedDuration(), home_colors::grey(), small, false, box), 0, Qt::AlignRight);
  } else if (item.type == InboxItemType::chat || item.type == InboxItemType::message || item.type == InboxItemType::fax) {
    // Unread counts are kept per user, so the current user has to be passed along.
    const qint64 unread = item.unreadCount(controller.currentUserId());
    if (unread >= 1) {
      auto* pill = textLabel(QString::number(unread), home_colors::green(), small, true, box);
      pill->setObjectName(QStringLiteral("unreadPill"));
      pill->setContentsMargins(7, 1, 7, 1);
      // The background is the green of home_colors written out again, with alpha 38 of 255, about
      // 15%. The text colour is not set here; it comes from the label's palette.
      pill->setStyleSheet(QStringLiteral("background: rgba(52,200,90,38); border-radius: 8px;"));
      column->addWidget(pill, 0, Qt::AlignRight);
    }
  }
  column->addWidget(textLabel(dateText(item), home_colors::grey(), small, false, box), 0, Qt::AlignRight);
  return box;
}

// The item must carry a call record, because it is dereferenced without a test; buildHomeRow
// checks that before calling.
QToolButton* numberMenu(HomeController& controller, const InboxItemModel& item, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QStringLiteral("numberMenu"));
  button->setAutoRaise(true);
  button->setFixedSize(36, 36);
  button->setIcon(icons::icon(icons::moreVert, Qt::white, 20));
  button->setCursor(Qt::PointingHandCursor);
  auto* menu = new QMenu(button);
  menu->setObjectName(QStringLiteral("numberMenuList"));
  styleRowMenu(menu);
  const CdrModel record = *item.cdr;
  QPointer<HomeController> home(&controller);
  // Both states are read once, while the row is built, so the colours of the star and report icons
  // change only with the next build.
  const bool starred = controller.rowActions().isNumberStarred(record), spam = controller.rowActions().isNumberSpam(record);
  // Saving a contact and sending a text are offered only when they apply; calling, starring and
  // marking as spam are in every menu.
  if (controller.rowActions().canSaveContact(item))
    menu->addAction(icons::icon(kPersonAdd, Qt::white, 18), translate(QStringLiteral("Save Contact")),
                    [home, item] { if (home) home->rowActions().saveContactFromInboxItem(item); });
  if (userHasPermission(QStringLiteral("sms.send")))
    menu->addAction(icons::icon(kSms, Qt::white, 18), translate(QStringLiteral("Send Text")),
                    [home, item] { if (home) home->rowActions().sendTextFromInboxItem(item); });
  menu->addAction(icons::icon(kCall, Qt::white, 18), translate(QStringLiteral("Call")),
                  [home, item] { if (home) home->rowActions().callFromInboxItem(item); });
  menu->addAction(icons::icon(kStar, starred ? home_colors::amber() : Qt::white, 18), translate(QStringLiteral("starred")),
                  [home, record] { if (home) home->rowActions().toggleCdrStarred(record); });
  menu->addAction(icons::icon(kReport, spam ? home_colors::signalRed() : Qt::white, 18), translate(QStringLiteral("spam")),
                  [home, record] { if (home) home->rowActions().toggleCdrSpam(record); });
  // With the button 36 wide and a menu of 180, the menu starts 144 left of the button's left edge,
  // so the right edges meet. The size hint is used because a menu that was never shown has no
  // settled width yet.
  QObject::connect(button, &QToolButton::clicked, button, [button, menu] {
    // Below the button and ending under it: the button sits at the row's right end.
    menu->popup(button->mapToGlobal(QPoint(button->width() - menu->sizeHint().width(), button->height())));
  });
  return button;
}

// An item whose chat, message or fax record is absent is left alone. Voicemails with a record do
// not come through here, since their card has its own click area.
void rowTap(HomeController& controller, const InboxItemModel& item) {
  switch (item.type) {
    case InboxItemType::call: controller.rowActions().openProfileFromInboxItem(item); return;
    case InboxItemType::chat:
      if (item.chat) {
        // The chat is marked read first, whether or not a dialer is there to open it, so the tap
        // clears the unread count in both cases.
        controller.markTeamChatAsRead(item.chat->id);
        if (HomeDialer::current().exists()) HomeDialer::current().openTeamChat(*item.chat, controller.currentUserId());
      }
      return;
    case InboxItemType::message:
      if (item.message) {
        controller.markSmsConversationAsRead(item.message->id);
        if (HomeDialer::current().exists()) HomeDialer::current().openContactFromSms(*item.message);
      }
      return;
    case InboxItemType::fax:
      // The read mark reaches this controller through its fax read listener.
      if (item.fax) FaxNavigation::openFromActivity(*item.fax, controller.displayNameOf(item), item.phoneNumber());
      return;
    case InboxItemType::voicemail: return;
  }
}

// The header line shared by both row kinds: mark, title over subtitle, trailing details.
QWidget* rowHeader(HomeController& controller, const InboxItemModel& item, bool compact, QWidget* parent) {
  auto* header = new QWidget(parent);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(leadingMark(controller, item, compact ? 32 : 40, header));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QString title = controller.displayNameOf(item);
  // Without a display name, a voicemail shows the number in its own record, and other items the
  // number of the inbox item.
  if (title.isEmpty()) title = item.type == InboxItemType::voicemail && item.voicemail ? item.voicemail->phoneNumber : item.phoneNumber();
  texts->addWidget(elided(title, Qt::white, compact ? 14 : 16, true, header));
  // A voicemail shows the fixed word in place of its own subtitle. Other items without a subtitle
  // get no second line at all, rather than an empty one.
  const auto subtitle = item.type == InboxItemType::voicemail ? std::optional(translate(QStringLiteral("Voicemail"))) : item.subtitle();
  if (subtitle) texts->addWidget(elided(*subtitle, subtitleColor(item), compact ? 11 : 12, false, header));
  // The texts take all the spare width, which pushes the details to the right end.
  row->addLayout(texts, 1);
  row->addWidget(trailingDetails(controller, item, compact, header));
  return header;
}

// The voicemail's inline player: the shared row player driven by the home controller's playback state.
QWidget* voicemailPlayer(HomeController& controller, const VoicemailModel& voicemail, QWidget* parent) {
  QPointer<HomeController> home(&controller);
  // The player is handed this function instead of fixed values, so a refresh can read the playback
  // state anew.
  const auto look = [home, voicemail] {
    InlinePlayerLook look;
    // With the controller gone, the default look is returned.
    if (!home) return look;
    // The controller has one playback state for all voicemails. The values below describe
    // whichever clip is loaded, and this flag says whether that is the one in this row.
    look.current = home->player().playingVoicemailId() == voicemail.id;
    look.playing = home->player().isVoicemailPlaying();
    look.starting = home->player().isVoicemailPreparing();
    look.position = home->player().voicemailPosition();
    look.duration = home->player().voicemailDuration();
    // The loaded clip shows position and duration; the others show their own length, or dashes
    // when that is zero.
    if (look.current) {
      look.timeText = HomeVoicemailPlayer::formatDuration(look.position) + QStringLiteral(" / ") +
                      HomeVoicemailPlayer::formatDuration(look.duration);
    } else {
      const auto clip = voicemail.clipDuration();
      look.timeText = clip.count() == 0 ? QStringLiteral("--:--") : HomeVoicemailPlayer::formatDuration(clip);
    }
    return look;
  };
  auto* player = new InlinePlayer(
      look,
      [home, voicemail] {
        if (home) home->player().playVoicemail(voicemail);
      },
      [home](std::chrono::milliseconds position) {
        if (home) home->player().seekAudio(position);
      },
      parent);
  player->setObjectName(QStringLiteral("voicemailPlayer"));
  player->button()->setObjectName(QStringLiteral("voicemailPlay"));
  // The look is put together from these five values, so a change in one of them refreshes the
  // player. The position is among them, which keeps the time text moving during playback.
  for (ObservableBase* o : std::initializer_list<ObservableBase*>{
           &controller.player().playingVoicemailId, &controller.player().isVoicemailPlaying, &controller.player().isVoicemailPreparing,
           &controller.player().voicemailDuration, &controller.player().voicemailPosition})
    watch(o, player, [player] { player->refresh(); });
  return player;
}

// A header that runs an action on click (the voicemail row's caller).
class ClickArea : public QWidget {
 public:
  ClickArea(QWidget* child, std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(child);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // The function is called without a test, so a click area must be given a real one.
  void mouseReleaseEvent(QMouseEvent*) override { onTap_(); }

 private:
  std::function<void()> onTap_;
};

}  // namespace

QWidget* buildHomeRow(HomeController& controller, const InboxItemModel& item, HoverListCardPosition position,
                      bool rowMenu, bool compact, QWidget* parent) {
  const QMargins padding = compact ? QMargins(10, 6, 6, 6) : QMargins(12, 10, 8, 10);
  QPointer<HomeController> home(&controller);
  if (item.type == InboxItemType::voicemail && item.voicemail) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    // The 44 on the right equals the 36 pixel menu slot plus the spacing of 8 in the other rows,
    // so the dates line up down the list.
    column->setContentsMargins(0, 0, 44, 0);
    column->setSpacing(8);
    // Only the header opens the profile. The card itself gets no action, so a click on the player
    // does not lead away from the list.
    column->addWidget(new ClickArea(rowHeader(controller, item, compact, body),
                                    [home, item] { if (home) home->rowActions().openVoicemailProfile(item); }, body));
    // A voicemail whose media is still empty has no player; it gets one when the row is built
    // again with media present.
    if (!item.voicemail->media.isEmpty()) column->addWidget(voicemailPlayer(controller, *item.voicemail, body));
    auto* card = new HoverListCard(body, {}, padding, position, parent);
    card->setObjectName(QStringLiteral("voicemailRow"));
    return card;
  }
  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(rowHeader(controller, item, compact, body), 1);
  // This is the test numberMenu relies on for the record. A call without an id gets no menu
  // either.
  if (rowMenu && item.type == InboxItemType::call && item.cdr && item.cdr->id) {
    row->addWidget(numberMenu(controller, item, body));
  } else {
    // An empty slot of the button's size keeps the dates aligned between rows with and without a
    // menu.
    auto* slot = new QWidget(body);
    slot->setFixedSize(36, 36);
    row->addWidget(slot);
  }
  auto* card = new HoverListCard(body, [home, item] { if (home) rowTap(*home, item); }, padding, position, parent);
  card->setObjectName(QStringLiteral("activityRow"));
  return card;
}

}  // namespace tolvane

/*
 * Opens the sheets that start a conversation and connects what is chosen in them to the inbox. The
 * options sheet leads to the colleague or the group sheet, which pass their choice to the
 * controller's chat list; the quick-message sheet passes a number and an optional contact to the
 * controller itself. The callbacks hold their target in a QPointer and do nothing once it is gone,
 * so a sheet may outlive the controller. The functions that return a sheet return it already
 * presented.
 */
#include "presentation/screens/inbox/new_chat_sheets.h"

#include "core/locales/translate.h"
#include "core/utils/toast_presenter.h"
#include "presentation/screens/inbox/create_group_chat_sheet.h"
#include "presentation/screens/inbox/inbox_controller.h"
#include "presentation/screens/inbox/org_users_sheet.h"
#include "presentation/screens/inbox/quick_message_sheet.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/tap_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace tolvane {
namespace {

class NewChatOptionsSheet : public InboxSheet {
 public:
  explicit NewChatOptionsSheet(InboxController& controller)
      : InboxSheet(QStringLiteral("NewChatOptionsSheet"), translate(QStringLiteral("New Chat")), true) {
    QPointer<InboxController> owner(&controller);
    addOption(QStringLiteral("ChatWithUserOption"), icons::person, translate(QStringLiteral("Chat with User")),
              translate(QStringLiteral("Select a user to chat")), [owner] { if (owner) showOrgUsersSheet(*owner); });
    addOption(QStringLiteral("CreateGroupOption"), icons::groupAdd, translate(QStringLiteral("Create Group")),
              translate(QStringLiteral("New Group Chat")), [owner] { if (owner) showCreateGroupChatSheet(*owner); });
  }

 private:
  void addOption(const QString& name, char32_t icon, const QString& title, const QString& subtitle,
                 std::function<void()> open) {
    auto* tile = new TapRow([this, open] {
      // This sheet closes before the next one opens, so the two are not stacked.
      dismiss();
      open();
    }, palette::withOpacity(palette::white(), 0.04), palette::withOpacity(palette::white(), 0.1), 12, this);
    tile->setObjectName(name);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    auto* badge = new QLabel(tile);
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                             .arg(palette::withOpacity(palette::accent(), 0.2).name(QColor::HexArgb)));
    badge->setPixmap(icons::pixmap(icon, 22, palette::accent(), devicePixelRatioF()));
    row->addWidget(badge);
    auto* text = new QVBoxLayout;
    auto* heading = new QLabel(title, tile);
    heading->setFont(themeFont(15, 600));
    heading->setStyleSheet(QStringLiteral("color: white;"));
    auto* caption = new QLabel(subtitle, tile);
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
    text->addWidget(heading);
    text->addWidget(caption);
    // The stretch gives the text the spare width and pushes the chevron to the right edge.
    row->addLayout(text, 1);
    auto* chevron = new QLabel(tile);
    chevron->setPixmap(icons::pixmap(icons::chevronRight, 20, palette::muted(), devicePixelRatioF()));
    row->addWidget(chevron);
    column()->addWidget(tile);
  }
};

}  // namespace

QWidget* showNewChatOptions(InboxController& controller) {
  InboxChatList& chats = controller.chats();
  // The load is started but not awaited: a QCoro task runs on when its handle is dropped, so the
  // options appear at once. Known colleagues are not fetched again.
  if (chats.orgUsers().isEmpty()) chats.fetchOrgUsers();
  auto* sheet = new NewChatOptionsSheet(controller);
  sheet->present();
  return sheet;
}

OrgUsersSheet* showOrgUsersSheet(InboxController& controller) {
  QPointer<InboxChatList> owner(&controller.chats());
  // The sheet gets the observable list and loading flag themselves rather than their current
  // values, so it can be opened before the load has finished.
  auto* sheet = new OrgUsersSheet(owner->orgUsers, owner->isLoadingOrgUsers, [owner](const TeamChatUserModel& user) {
    if (owner) owner->startChatWithUser(user);
  });
  sheet->present();
  return sheet;
}

CreateGroupChatSheet* showCreateGroupChatSheet(InboxController& controller) {
  QPointer<InboxChatList> owner(&controller.chats());
  auto* sheet = new CreateGroupChatSheet(owner->orgUsers, owner->isLoadingOrgUsers,
                                         [owner](const QString& name, const QList<qint64>& ids) {
                                           if (owner) owner->createGroupChat(name, ids);
                                         });
  sheet->present();
  return sheet;
}

QCoro::Task<> showQuickMessageSheet(InboxController* controller) {
  // The pointer is wrapped at once and tested again after the await, since the controller can be
  // destroyed while the contacts load.
  QPointer<InboxController> owner(controller);
  if (!owner) co_return;
  // Checked before the load, so a blocked sender waits for nothing and sees no sheet.
  if (owner->isSmsSendBlocked()) {
    ToastPresenter::current().error(translate(QStringLiteral("SMS sending unavailable")),
                                    owner->smsSendBlockedReason().value_or(QString()));
    co_return;
  }
  if (owner->contacts().isEmpty()) {
    auto loading = owner->fetchContacts();
    co_await std::move(loading);
    if (!owner) co_return;
  }
  // The contacts may still be empty here; the sheet opens all the same, as a number can be typed.
  auto* sheet = new QuickMessageSheet(owner->contacts(), [owner](const QString& number,
                                                                 const std::optional<ContactModel>& contact) {
    if (owner) owner->sendSmsToContact(number, contact);
  });
  sheet->present();
}

}  // namespace tolvane

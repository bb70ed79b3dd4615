/*
 * Lets the user search the colleagues, mark one and start a direct chat with that one. The list
 * calls back into buildRow() for its rows, and a tap on a row stores the choice and has the list
 * rebuilt, which moves the mark. Filtering only changes the list's query, so a choice stays in
 * force while its row is filtered out.
 */
#include "presentation/screens/inbox/org_users_sheet.h"

#include "core/locales/translate.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// Half the usable height, for example 520 of 1040; 400 stands in when there is no screen.
int halfScreenHeight() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry().height() / 2 : 400;
}

}  // namespace

OrgUsersSheet::OrgUsersSheet(const ColleagueList::Users& users, const Observable<bool>& loading, Choose onChoose,
                             QWidget* parent)
    : InboxSheet(QStringLiteral("OrgUsersSheet"), translate(QStringLiteral("New Chat")), true, parent),
      onChoose_(std::move(onChoose)) {
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("OrgUsersSearch"));
  search_->setPlaceholderText(translate(QStringLiteral("Type here to search ...")));
  styleSheetField(search_);
  connect(search_, &QLineEdit::textChanged, this, &OrgUsersSheet::onFilter);
  connect(search_, &QLineEdit::returnPressed, this, [this] { onFilter(search_->text()); });
  column()->addWidget(search_);
  list_ = new ColleagueList(users, loading, [this](const TeamChatUserModel& user, QWidget* host) {
    return buildRow(user, host);
  }, halfScreenHeight(), this);
  column()->addWidget(list_, 1);
  send_ = addButtons(translate(QStringLiteral("Send")));
  paintAction(send_, false);
  connect(send_, &QPushButton::clicked, this, &OrgUsersSheet::startChat);
  search_->setFocus();
}

void OrgUsersSheet::onFilter(const QString& text) { list_->setQuery(text); }

void OrgUsersSheet::selectUser(const TeamChatUserModel& user) {
  selected_ = user;
  paintAction(send_, true);
  list_->rebuild();
}

void OrgUsersSheet::startChat() {
  if (!selected_) return;
  // Both are copied before dismiss(), so the handover reads no member of a sheet that is closing.
  const TeamChatUserModel user = *selected_;
  Choose choose = onChoose_;
  dismiss();
  if (choose) choose(user);
}

QWidget* OrgUsersSheet::buildRow(const TeamChatUserModel& user, QWidget* parent) {
  // Compared by id, so the mark survives a reloaded list with new objects for the same colleagues.
  const bool chosen = selected_ && selected_->id == user.id;
  QLabel* mark = nullptr;
  if (chosen) {
    mark = new QLabel;
    mark->setObjectName(QStringLiteral("ColleagueChosenMark"));
    mark->setPixmap(icons::pixmap(icons::checkCircle, 20, palette::accent(), devicePixelRatioF()));
  }
  return colleagueRow(user, chosen, nullptr, mark, [this, user] { selectUser(user); }, parent);
}

}  // namespace tolvane

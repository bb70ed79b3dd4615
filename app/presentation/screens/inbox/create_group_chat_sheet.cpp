/*
 * Builds the sheet for starting a group chat and keeps chips, count line, list rows and button in
 * step with the picked colleagues. A tap on a list row or on a chip goes to toggleUser, which
 * edits selected_, has renderSelection redraw chips, count and button, and then rebuilds the list,
 * whose rows come from buildRow. The search field only passes its text to the list, so filtering
 * never changes the picks. createGroup checks name and count, closes the sheet and calls the
 * callback with the ids in picking order.
 */
#include "presentation/screens/inbox/create_group_chat_sheet.h"

#include "core/locales/translate.h"
#include "core/utils/toast_presenter.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

constexpr int kListHeight = 250;

QLabel* mutedLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  return label;
}

}  // namespace

CreateGroupChatSheet::CreateGroupChatSheet(const ColleagueList::Users& users, const Observable<bool>& loading,
                                           Create onCreate, QWidget* parent)
    : InboxSheet(QStringLiteral("CreateGroupChatSheet"), translate(QStringLiteral("New Group Chat")), true, parent),
      onCreate_(std::move(onCreate)) {
  // The label stays above the field while the name is typed; the hint inside goes with the first key.
  QLabel* nameLabel = mutedLabel(translate(QStringLiteral("Group Name")), this);
  nameLabel->setObjectName(QStringLiteral("GroupNameLabel"));
  column()->addWidget(nameLabel);
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("GroupNameField"));
  name_->setPlaceholderText(translate(QStringLiteral("Group Name")));
  name_->setAccessibleName(translate(QStringLiteral("Group Name")));
  styleSheetField(name_);
  column()->addWidget(name_);
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("GroupSelectedCount"));
  count_->setStyleSheet(QStringLiteral("color: white;"));
  column()->addWidget(count_);
  chipHost_ = new QWidget(this);
  auto* chipRow = new QHBoxLayout(chipHost_);
  chipRow->setContentsMargins(0, 0, 0, 0);
  chipRow->setSpacing(6);
  // The stretch stays last and keeps the chips packed together at the start of the row;
  // renderSelection inserts chip i at index i, before it.
  chipRow->addStretch(1);
  column()->addWidget(chipHost_);
  column()->addWidget(mutedLabel(translate(QStringLiteral("Select Users")), this));
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("GroupUsersSearch"));
  search_->setPlaceholderText(translate(QStringLiteral("Type here to search ...")));
  styleSheetField(search_);
  connect(search_, &QLineEdit::textChanged, this, &CreateGroupChatSheet::onFilter);
  connect(search_, &QLineEdit::returnPressed, this, [this] { onFilter(search_->text()); });
  column()->addWidget(search_);
  list_ = new ColleagueList(users, loading, [this](const TeamChatUserModel& user, QWidget* host) {
    return buildRow(user, host);
  }, kListHeight, this);
  column()->addWidget(list_, 1);
  create_ = addButtons(translate(QStringLiteral("Create")));
  connect(create_, &QPushButton::clicked, this, &CreateGroupChatSheet::createGroup);
  // Must follow the creation of count_, chipHost_ and create_, which it updates. With nothing
  // picked yet it hides the count and the chips and disables the button.
  renderSelection();
  name_->setFocus();
}

void CreateGroupChatSheet::onFilter(const QString& text) { list_->setQuery(text); }

void CreateGroupChatSheet::toggleUser(const TeamChatUserModel& user) {
  // A colleague taken out and picked again goes to the end: with A, B, C picked, toggling A twice
  // leaves B, C, A.
  if (!selected_.removeOne(user)) selected_ << user;
  renderSelection();
  // The rows show their check mark as it was when they were built, so a toggle appears in the list
  // only through this rebuild. It comes last because `user` may refer to the tapped row's own
  // capture, and nothing reads it afterwards.
  list_->rebuild();
}

void CreateGroupChatSheet::createGroup() {
  // Trimmed first, so a name of spaces alone is refused as empty, and the callback gets the name
  // without outer spaces.
  const QString name = name_->text().trimmed();
  if (name.isEmpty()) {
    ToastPresenter::current().error(translate(QStringLiteral("Please enter group name")));
    return;
  }
  // The button is disabled below two picks, so this check answers callers that reach createGroup
  // without it.
  if (!canCreateGroup()) {
    ToastPresenter::current().error(translate(QStringLiteral("Please select at least 2 users for group chat")));
    return;
  }
  QList<qint64> ids;
  for (const auto& user : selected_) ids << user.id;
  // The callback is copied, and name and ids are locals, so nothing after dismiss() reads a member
  // of the sheet.
  Create create = onCreate_;
  dismiss();
  if (create) create(name, ids);
}

QList<QWidget*> CreateGroupChatSheet::chips() const {
  QList<QWidget*> out;
  // Chips replaced by renderSelection remain children until their deferred deletion runs; the
  // "gone" mark keeps them out, or old and new chips would be returned together. Children come in
  // creation order, which is the picking order.
  for (QWidget* chip : chipHost_->findChildren<QWidget*>(QStringLiteral("GroupUserChip"), Qt::FindDirectChildrenOnly))
    if (!chip->property("gone").toBool()) out << chip;
  return out;
}

void CreateGroupChatSheet::renderSelection() {
  auto* chipRow = static_cast<QHBoxLayout*>(chipHost_->layout());
  // The chip being clicked may be among these, so it is deleted later and not inside its own
  // signal. Hiding it and taking it out of the layout at once keeps it from showing beside its
  // replacement.
  for (QWidget* chip : chips()) {
    chip->setProperty("gone", true);
    chip->hide();
    chipRow->removeWidget(chip);
    chip->deleteLater();
  }
  for (int i = 0; i < selected_.size(); ++i) {
    const TeamChatUserModel user = selected_[i];
    auto* chip = new QPushButton(user.name, chipHost_);
    chip->setObjectName(QStringLiteral("GroupUserChip"));
    chip->setProperty("userId", user.id);
    chip->setIcon(icons::icon(icons::close, palette::white(), 14));
    chip->setLayoutDirection(Qt::RightToLeft);  // the close icon after the name
    chip->setCursor(Qt::PointingHandCursor);
    chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 12px;"
                                       " padding: 4px 10px; }")
                            .arg(palette::withOpacity(palette::accent(), 0.35).name(QColor::HexArgb)));
    // The colleague is captured by value, since toggleUser changes selected_ and a reference into
    // that list could dangle.
    connect(chip, &QPushButton::clicked, this, [this, user] { toggleUser(user); });
    chipRow->insertWidget(i, chip);
  }
  const bool any = !selected_.isEmpty();
  count_->setVisible(any);
  chipHost_->setVisible(any);
  count_->setText(QString::number(selected_.size()) + u' ' + translate(QStringLiteral("users")) + u' ' +
                  translate(QStringLiteral("selected")));
  create_->setEnabled(canCreateGroup());
}

QWidget* CreateGroupChatSheet::buildRow(const TeamChatUserModel& user, QWidget* parent) {
  const bool picked = selected_.contains(user);
  auto* box = new QLabel;
  box->setObjectName(QStringLiteral("GroupUserCheck"));
  box->setProperty("checked", picked);
  // The 2 px border leaves 16 of the 20 px inside, enough for the 14 px check mark.
  box->setFixedSize(20, 20);
  box->setAlignment(Qt::AlignCenter);
  box->setStyleSheet(QStringLiteral("border: 2px solid %1; border-radius: 4px; background: %2;")
                         .arg(palette::accent().name(), picked ? palette::accent().name() : QStringLiteral("transparent")));
  if (picked) box->setPixmap(icons::pixmap(icons::check, 14, palette::white(), devicePixelRatioF()));
  QLabel* extension = nullptr;
  // An extension that is unset or empty leaves the pointer null, and the row then has no trailing
  // widget.
  if (user.extensionRoute && !user.extensionRoute->isEmpty())
    extension = mutedLabel(translate(QStringLiteral("Ext")) + QStringLiteral(": ") + *user.extensionRoute, nullptr);
  return colleagueRow(user, picked, box, extension, [this, user] { toggleUser(user); }, parent);
}

}  // namespace tolvane

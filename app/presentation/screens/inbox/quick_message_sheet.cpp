/*
 * Drives a sheet in which one field serves both to search contacts and to enter a number. Typing,
 * picking a contact and changing the country all end in onFilter(), which recomputes the shown
 * contacts, the selection and the send state from the text and country together, then has render()
 * rebuild the tiles. sendMessage() decides on its own whether to send; within the sheet canSend_
 * only paints the button.
 */
#include "presentation/screens/inbox/quick_message_sheet.h"

#include "core/locales/translate.h"
#include "models/contact_phone_utils.h"
#include "models/phone_number_parts.h"
#include "presentation/screens/inbox/quick_message_rules.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/app_text_field.h"
#include "presentation/widgets/hover_list_card.h"
#include "presentation/widgets/name_avatar.h"
#include "presentation/widgets/phone_field/country_picker_button.h"
#include "presentation/widgets/phone_field/country_picker_dialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvane {

// shown_ is copied from contacts_, so contacts_ must stay declared before it: members are
// initialised in the order of declaration.
QuickMessageSheet::QuickMessageSheet(const QList<ContactModel>& contacts, Send onSend, QWidget* parent)
    : InboxSheet(QStringLiteral("QuickMessageSheet"), translate(QStringLiteral("New Message")), true, parent),
      contacts_(ContactPhoneUtils::dedupeContacts(contacts)),
      shown_(contacts_),
      country_(defaultQuickMessageCountry()),
      onSend_(std::move(onSend)) {
  FieldDecoration decoration = darkFilledInput({}, translate(QStringLiteral("Search contact or enter phone number")));
  decoration.errorStyle.color = palette::accent();
  input_ = new AppTextField(decoration, this);
  input_->setObjectName(QStringLiteral("QuickMessageInput"));
  countryButton_ = new CountryPickerButton(country_, {.font = themeFont(15)}, input_);
  countryButton_->setMinimumWidth(96);
  connect(countryButton_, &CountryPickerButton::clicked, this, [this] { changeCountry(); });
  input_->setPrefix(countryButton_);
  // Reads the country and selection at the moment of validation, so neither needs the validator
  // set again when it changes.
  input_->setValidator([this](const QString& text) { return quickMessageError(text, country_, selected_.has_value()); });
  // textEdited reports typing but not setText(), so selectContact() can fill the field and then
  // filter once itself.
  connect(input_->input(), &QLineEdit::textEdited, this, &QuickMessageSheet::onFilter);
  connect(input_, &AppTextField::submitted, this, &QuickMessageSheet::sendMessage);
  column()->addWidget(input_);

  noContacts_ = new QLabel(translate(QStringLiteral("No contacts available")), this);
  noContacts_->setObjectName(QStringLiteral("QuickMessageNoContacts"));
  noContacts_->setAlignment(Qt::AlignCenter);
  noContacts_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  column()->addWidget(noContacts_);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  const QScreen* screen = QGuiApplication::primaryScreen();
  scroll_->setMaximumHeight(screen ? screen->availableGeometry().height() / 2 : 400);
  auto* host = new QWidget(scroll_);
  listLayout_ = new QVBoxLayout(host);
  listLayout_->setContentsMargins(0, 0, 4, 0);
  listLayout_->setSpacing(8);
  // The stretch stays last and holds the tiles at the top; render() inserts them before it.
  listLayout_->addStretch(1);
  scroll_->setWidget(host);
  column()->addWidget(scroll_, 1);

  send_ = addButtons(translate(QStringLiteral("Send")));
  connect(send_, &QPushButton::clicked, this, &QuickMessageSheet::sendMessage);
  render();
}

void QuickMessageSheet::showEvent(QShowEvent* event) {
  InboxSheet::showEvent(event);
  input_->clearError();
  // Once the overlay has opened: a modal overlay gives its barrier the focus as it opens.
  QTimer::singleShot(0, input_->input(), [field = input_->input()] { field->setFocus(); });
}

void QuickMessageSheet::onFilter(const QString& text) {
  const QuickMessageMatch match = matchQuickMessage(contacts_, text, country_);
  shown_ = match.shown;
  // The selection is replaced as a whole: editing the text after a pick drops the contact unless
  // the new text is still its number.
  selected_ = match.selected;
  canSend_ = match.canSend;
  render();
}

void QuickMessageSheet::selectContact(const ContactModel& contact) {
  selected_ = contact;
  QString text = contact.phoneNumber;
  // A number that names its country is split: the country goes to the button and the national part
  // to the field. onFilter() then matches that text anew and so sets the final selection.
  const auto split = PhoneNumberParts::fromCompleteNumber(contact.phoneNumber);
  if (split && !split->countryISOCode.isEmpty()) {
    if (const Country* country = countryByCode(split->countryISOCode)) {
      country_ = *country;
      countryButton_->setCountry(country_);
      input_->setPrefix(countryButton_);
    }
    text = split->number;
  }
  input_->setText(text);
  onFilter(text);
}

void QuickMessageSheet::applySelectedCountry(const Country& country) {
  country_ = country;
  countryButton_->setCountry(country_);
  input_->setPrefix(countryButton_);
  // The same text now means another number: "7911 123456" is +17911123456 under code 1 and
  // +447911123456 under 44.
  onFilter(input_->text());
}

QCoro::Task<> QuickMessageSheet::changeCountry() {
  // The sheet can be closed while the picker is open, so both the callback and the code after the
  // await go through this pointer.
  QPointer<QuickMessageSheet> self(this);
  std::function<void(const Country&)> onPick = [self](const Country& country) {
    if (self) self->applySelectedCountry(country);
  };
  Country selected = country_;
  co_await showCountryPickerDialog(std::move(onPick), std::move(selected));
  if (self) self->render();
}

void QuickMessageSheet::sendMessage() {
  QString number;
  const std::optional<ContactModel> contact = selected_;
  // A selected contact is sent to at its stored number, whatever the field shows; only typed input
  // is validated and completed with the country.
  if (contact) {
    number = formattedPhoneNumber(cleanPhoneNumber(contact->phoneNumber));
  } else {
    if (!input_->validate()) return;
    number = formattedPhoneNumber(completeQuickNumber(input_->text(), country_));
  }
  Send send = onSend_;
  dismiss();
  if (send) send(number, contact);
}

void QuickMessageSheet::render() {
  for (QWidget* tile : tiles_) {
    // Deletion is deferred because the tapped tile's own callback may still be running up the
    // stack. Until then the tile is hidden and out of the layout.
    tile->hide();
    listLayout_->removeWidget(tile);
    tile->deleteLater();
  }
  tiles_.clear();
  // The message goes as soon as something is typed, since a number needs no contact.
  noContacts_->setVisible(contacts_.isEmpty() && input_->text().isEmpty());
  // Depends on all contacts, not the shown ones, so the list area keeps its place when a search
  // finds nothing.
  scroll_->setVisible(!contacts_.isEmpty());
  QWidget* host = scroll_->widget();
  for (int i = 0; i < shown_.size(); ++i) {
    QWidget* tile = buildTile(shown_[i], host);
    listLayout_->insertWidget(i, tile);
    tiles_ << tile;
  }
  paintAction(send_, canSend_);
}

QWidget* QuickMessageSheet::buildTile(const ContactModel& contact, QWidget* parent) {
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  // The contact is captured by value: a tap replaces shown_, where the reference passed in points,
  // while the callback runs.
  auto select = [this, contact] { selectContact(contact); };
  row->addWidget(new NameAvatar(contact.name, {.diameter = 40, .onTap = select}, content));
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  auto* name = new QLabel(contact.name, content);
  name->setTextFormat(Qt::PlainText);
  name->setFont(themeFont(14, 700));
  name->setStyleSheet(QStringLiteral("color: white;"));
  auto* number = new QLabel(contact.phoneNumber, content);
  number->setTextFormat(Qt::PlainText);
  number->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  text->addWidget(name);
  text->addWidget(number);
  row->addLayout(text, 1);
  const bool chosen = selected_ && selected_->id == contact.id;
  auto* mark = new QLabel(content);
  mark->setObjectName(chosen ? QStringLiteral("QuickContactSelected") : QStringLiteral("QuickContactUnselected"));
  mark->setPixmap(icons::pixmap(chosen ? icons::checkCircle : icons::check, 20,
                                chosen ? palette::success() : palette::withOpacity(palette::muted(), 0.4),
                                devicePixelRatioF()));
  row->addWidget(mark);
  auto* card = new HoverListCard(content, select, QMargins(12, 10, 8, 10), HoverListCardPosition::standalone, parent);
  card->setProperty("contactId", contact.id);
  card->setProperty("selected", chosen);
  return card;
}

}  // namespace tolvane

/*
 * Builds one column that holds both faces of the transfer form and switches between them by
 * visibility, without rebuilding widgets. Call state comes in through setInputs(); number changes
 * come through the field's textChanged, whether typed or set by the keypad, backspace or clear.
 * Both routes end in refresh(), which derives visibility, texts and colours from the inputs, the
 * country, the action and the field. isInTransferCall() picks the face and also decides whether a
 * keypad digit goes into the field or to onDtmf. User choices leave through the callbacks in
 * actions_, and an unset callback is skipped.
 */
#include "presentation/screens/call/transfer_call_sheet.h"

#include "presentation/screens/call/transfer_number.h"
#include "presentation/screens/dialer/dial_buttons.h"
#include "presentation/widgets/sheet_frame.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/dial_keypad.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/phone_field/country_picker_dialog.h"

#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

const QString kNotRegistered = QStringLiteral("You must be registered with the phone service to transfer.");
const QString kCannotClose = QStringLiteral("Cannot close while a consultation or transfer leg is active.");

// Picks the accent for the status line and for the card's icon and border. Idle and Initiating
// break out to the neutral colour at the end. There is no default case, so the compiler can warn
// when a new status is not handled here.
QColor statusColour(TransferStatus status) {
  switch (status) {
    case TransferStatus::Consulting:
    case TransferStatus::Completed:
      return palette::argb(0xFF34C85A);
    case TransferStatus::Transferring:
      return palette::argb(0xFFFF9800);
    case TransferStatus::Failed:
      return palette::argb(0xFFFF5D5D);
    case TransferStatus::Idle:
    case TransferStatus::Initiating:
      break;
  }
  return palette::argb(0xFF7A8194);
}

// Conference uses the fallback after the switch, so a value outside the enum also gets a valid
// glyph.
char32_t actionGlyph(TransferAction action) {
  switch (action) {
    case TransferAction::Blind:
      return icons::phoneForwarded;
    case TransferAction::Attended:
      return icons::supportAgent;
    case TransferAction::Conference:
      break;
  }
  return icons::groupAdd;
}

// An outlined button ignores fill, which is why Cancel can pass an empty colour.
QPushButton* makeButton(const QString& text, const QColor& fill, QWidget* parent, bool outlined = false) {
  auto* button = new QPushButton(text, parent);
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(44);
  const QString face = outlined ? QStringLiteral("background: transparent; border: 1px solid %1; color: %1;")
                                      .arg(palette::muted().name())
                                : QStringLiteral("background: %1; border: none; color: white;").arg(fill.name());
  // The disabled rule has the more specific selector, so it overrides the text colour and
  // background of the face while the button is disabled. The border is not overridden, so an
  // outlined button keeps its outline.
  button->setStyleSheet(QStringLiteral("QPushButton { %1 border-radius: 12px; font-size: 15px; font-weight: 600; }"
                                       " QPushButton:disabled { color: rgba(255,255,255,90); background: %2; }")
                            .arg(face, outlined ? QStringLiteral("transparent") : palette::surface().name()));
  return button;
}

// QLabel guesses the format of its text by default. Plain text makes markup characters in a string
// show as they are.
QLabel* makeLabel(QWidget* parent, const QString& style) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(style);
  return label;
}

}  // namespace

// The widgets are added from top to bottom as they appear. refresh() has to come last because it
// uses widgets from each build step. With the default inputs (Idle, no target) it starts the sheet
// on the number entry.
TransferCallSheet::TransferCallSheet(TransferAction action, DialCountry country, TransferCallActions actions,
                                     QWidget* parent)
    : SheetFrame(QStringLiteral("TransferCallSheet"), {}, parent),
      action_(action),
      country_(std::move(country)),
      actions_(std::move(actions)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 12, 24, 20);
  column->setSpacing(16);
  addDragHandle(column, this);
  column->addWidget(buildHeader());
  column->addWidget(buildNumberEntry());
  column->addWidget(buildCallCard());
  // No refresh step hides the keypad, because its digits serve both the number entry and a running
  // transfer call.
  keypad_ = new DialKeypad([this](const QString& digit) { onDigitPressed(digit); }, {}, 8, 6, this);
  column->addWidget(keypad_);
  column->addWidget(buildInitialActions());
  column->addWidget(buildCallActions());
  refresh();
}

QWidget* TransferCallSheet::buildHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  icon_ = new QLabel(header);
  icon_->setPixmap(icons::pixmap(actionGlyph(action_), 26, palette::white(), devicePixelRatioF()));
  row->addWidget(icon_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = makeLabel(header, QStringLiteral("color: white; font-size: 18px; font-weight: 600;"));
  title_->setText(title(action_));
  status_ = makeLabel(header, {});
  texts->addWidget(title_);
  texts->addWidget(status_);
  row->addLayout(texts, 1);
  close_ = new QToolButton(header);
  close_->setObjectName(QStringLiteral("TransferSheetClose"));
  close_->setAutoRaise(true);
  close_->setIcon(icons::icon(icons::close, palette::white(), 22));
  close_->setCursor(Qt::PointingHandCursor);
  // refreshHeader() casts this effect back without a check to dim the button, so it must stay a
  // QGraphicsOpacityEffect. The button owns it.
  close_->setGraphicsEffect(new QGraphicsOpacityEffect(close_));
  // Close reports through the same callback as the Cancel button, but is refused during a transfer
  // call, here as well as by the disabled state that refreshHeader() sets.
  connect(close_, &QToolButton::clicked, this, [this] {
    if (!isInTransferCall() && actions_.onCancel) actions_.onCancel();
  });
  row->addWidget(close_, 0, Qt::AlignTop);
  return header;
}

QWidget* TransferCallSheet::buildNumberEntry() {
  entry_ = new QWidget(this);
  auto* row = new QHBoxLayout(entry_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  countryButton_ = new QToolButton(entry_);
  countryButton_->setObjectName(QStringLiteral("TransferCountryButton"));
  countryButton_->setAutoRaise(true);
  countryButton_->setCursor(Qt::PointingHandCursor);
  countryButton_->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
  connect(countryButton_, &QToolButton::clicked, this, [this] { openCountryPicker(); });
  row->addWidget(countryButton_);
  field_ = new QLineEdit(entry_);
  field_->setObjectName(QStringLiteral("TransferNumberField"));
  field_->setPlaceholderText(QStringLiteral("Enter number"));
  field_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  // The pattern also matches the empty string, so the user can delete the last character.
  field_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[\\d+*#]*")), field_));
  field_->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: %1; border: none; border-radius: 12px;"
                                       " padding: 10px 12px; font-size: 20px; letter-spacing: 1px; }")
                            .arg(palette::surface().name()));
  // setText() emits textChanged too, so the keypad, backspace and clear need no refresh of their
  // own.
  connect(field_, &QLineEdit::textChanged, this, &TransferCallSheet::onFieldEdited);
  row->addWidget(field_, 1);
  backspace_ = new RoundDialButton(RoundDialButton::Kind::Backspace, entry_);
  backspace_->setObjectName(QStringLiteral("TransferBackspace"));
  backspace_->setDiameter(40);
  backspace_->onLongPress = [this] { clearField(); };
  connect(backspace_, &QAbstractButton::clicked, this, &TransferCallSheet::backspace);
  row->addWidget(backspace_);
  return entry_;
}

QWidget* TransferCallSheet::buildCallCard() {
  card_ = new QWidget(this);
  // refreshCard() uses this name as its style selector, which keeps the border on the card and off
  // the labels inside it.
  card_->setObjectName(QStringLiteral("TransferCallCard"));
  card_->setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(card_);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(12);
  cardIcon_ = new QLabel(card_);
  row->addWidget(cardIcon_);
  target_ = new ElidedLabel({}, 1, card_);
  target_->setColor(palette::white());
  row->addWidget(target_, 1, Qt::AlignVCenter);
  // The style sets only the colour. A font size or weight here would win over the font set below.
  time_ = makeLabel(card_, QStringLiteral("color: white;"));
  // Equal-width digits keep the ticking time from shifting.
  QFont tabular = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  tabular.setPixelSize(16);
  tabular.setWeight(QFont::DemiBold);
  time_->setFont(tabular);
  row->addWidget(time_);
  return card_;
}

QWidget* TransferCallSheet::buildInitialActions() {
  initialActions_ = new QWidget(this);
  auto* column = new QVBoxLayout(initialActions_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  cancel_ = makeButton(QStringLiteral("Cancel"), {}, initialActions_, true);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (actions_.onCancel) actions_.onCancel();
  });
  // Only a blind transfer hands the call over at once. The other actions first call the target, so
  // their button reads "Call".
  main_ = makeButton(action_ == TransferAction::Blind ? QStringLiteral("Transfer") : QStringLiteral("Call"),
                     palette::argb(0xFF34C85A), initialActions_);
  main_->setObjectName(QStringLiteral("TransferMainButton"));
  // The number is worked out again at the click, from the field and country as they are then. An
  // empty one is dropped here too, although refreshActions() already disables the button for it.
  connect(main_, &QPushButton::clicked, this, [this] {
    const QString number = effectiveNumber();
    if (!number.isEmpty() && actions_.onTransfer) actions_.onTransfer(number);
  });
  row->addWidget(cancel_, 1);
  row->addWidget(main_, 1);
  column->addLayout(row);
  block_ = makeLabel(initialActions_, QStringLiteral("color: %1; font-size: 13px;").arg(palette::argb(0xFFFF5D5D).name()));
  block_->setAlignment(Qt::AlignCenter);
  block_->setWordWrap(true);
  column->addWidget(block_);
  return initialActions_;
}

QWidget* TransferCallSheet::buildCallActions() {
  callActions_ = new QWidget(this);
  auto* column = new QVBoxLayout(callActions_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  complete_ = makeButton(QStringLiteral("Complete"), palette::argb(0xFF34C85A), callActions_);
  connect(complete_, &QPushButton::clicked, this, [this] {
    if (actions_.onComplete) actions_.onComplete();
  });
  conference_ = makeButton(QStringLiteral("Conference"), palette::argb(0xFF8E5CF7), callActions_);
  connect(conference_, &QPushButton::clicked, this, [this] {
    if (actions_.onConference) actions_.onConference();
  });
  row->addWidget(complete_, 1);
  row->addWidget(conference_, 1);
  column->addLayout(row);
  // Created without text, because refreshActions() names it by the status.
  end_ = makeButton({}, palette::argb(0xFFFF5D5D), callActions_);
  end_->setObjectName(QStringLiteral("TransferEndButton"));
  connect(end_, &QPushButton::clicked, this, [this] {
    if (actions_.onEndTransferCall) actions_.onEndTransferCall();
  });
  column->addWidget(end_);
  return callActions_;
}

// Replaces the whole state, so a field the caller leaves at its default is reset, not kept. There
// is no timer here: the consultation time moves on only when new elapsedSeconds are passed in.
void TransferCallSheet::setInputs(const TransferCallInputs& inputs) {
  inputs_ = inputs;
  refresh();
}

// Both parts are needed: a target with Idle, or another status without a target, leaves the number
// entry in place. Completed and Failed still count as in a call while the target is set, so the
// entry returns only when the inputs go back to Idle or drop the target.
bool TransferCallSheet::isInTransferCall() const {
  return inputs_.status != TransferStatus::Idle && inputs_.target.has_value();
}

QString TransferCallSheet::effectiveNumber() const { return effectiveTransferNumber(field_->text(), country_); }

// The order decides which reason wins. An empty number gives none, so a blank form shows no error;
// missing registration comes next; blockReason is asked last and so is not called with an empty
// number.
std::optional<QString> TransferCallSheet::blockingText() const {
  const QString number = effectiveNumber();
  if (number.isEmpty()) return std::nullopt;
  if (!inputs_.registered) return kNotRegistered;
  return actions_.blockReason ? actions_.blockReason(number) : std::nullopt;
}

// The typed number stays and is checked again under the new country's rules. normalizeField()
// changes the field with its signal ignored, so the refresh() here is what updates the country
// button, the main button and the blocking text.
void TransferCallSheet::selectCountry(const DialCountry& country) {
  country_ = country;
  normalizeField();
  refresh();
}

// During a transfer call the digit goes to onDtmf and the typed number stays as it was. Otherwise
// it is appended at the end of the field, wherever the cursor stands.
void TransferCallSheet::onDigitPressed(const QString& digit) {
  if (isInTransferCall()) {
    if (actions_.onDtmf) actions_.onDtmf(digit);
    return;
  }
  // A second "+" from the keypad is ignored.
  if (digit == QLatin1String("+") && field_->text().contains('+')) return;
  field_->setText(field_->text() + digit);
}

// Removes the last character of the number, not the one before the cursor.
void TransferCallSheet::backspace() {
  const QString text = field_->text();
  if (!text.isEmpty()) field_->setText(text.chopped(1));
}

void TransferCallSheet::clearField() { field_->clear(); }

// Normalising comes first, so that refresh() judges the final text when it sets the button state
// and the blocking reason.
void TransferCallSheet::onFieldEdited() {
  if (rewriting_) return;
  normalizeField();
  refresh();
}

// Without a rewrite the field is left untouched, which matters for editing in the middle of a
// number: setText() would move the cursor to the end.
void TransferCallSheet::normalizeField() {
  const std::optional<QString> rewrite = transferFieldRewrite(field_->text(), country_);
  if (!rewrite) return;
  // The sheet's own rewrite is not normalised again.
  rewriting_ = true;
  field_->setText(*rewrite);
  // textChanged is emitted inside setText(), so the flag can be cleared as soon as the call
  // returns.
  rewriting_ = false;
}

// The click handler drops the returned task, and the coroutine runs on by itself. The sheet may be
// destroyed while the dialog is open, so the pick goes through a QPointer and no member is touched
// after the co_await.
QCoro::Task<> TransferCallSheet::openCountryPicker() {
  const Country* current = countryByCode(country_.code);
  QPointer<TransferCallSheet> self(this);
  // Named, not temporaries of the awaited call: the compiler destroys such temporaries twice.
  std::function<void(const Country&)> onPick = [self](const Country& picked) {
    if (self)
      self->selectCountry({picked.localizedName(QStringLiteral("en")), picked.code, picked.dialCode,
                           picked.minLength, picked.maxLength});
  };
  // A country code without a match falls back to the first entry, so the country list must not be
  // empty.
  Country selected = current ? *current : countries().first();
  co_await showCountryPickerDialog(std::move(onPick), std::move(selected));
}

// Each step works out its widgets from the current state and does not rely on the others, so their
// order is free.
void TransferCallSheet::refresh() {
  refreshHeader();
  refreshEntry();
  refreshCard();
  refreshActions();
}

void TransferCallSheet::refreshHeader() {
  const bool inCall = isInTransferCall();
  status_->setVisible(inCall);
  status_->setText(label(inputs_.status));
  status_->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(statusColour(inputs_.status).name()));
  close_->setEnabled(!inCall);
  close_->setToolTip(inCall ? kCannotClose : QStringLiteral("Cancel"));
  static_cast<QGraphicsOpacityEffect*>(close_->graphicsEffect())->setOpacity(inCall ? 0.4 : 1.0);
}

void TransferCallSheet::refreshEntry() {
  entry_->setVisible(!isInTransferCall());
  // A number that starts with "+" already carries its country code, so the country button is
  // hidden and the number is centred.
  const bool complete = field_->text().startsWith('+');
  countryButton_->setVisible(!complete);
  countryButton_->setText(dialCountryFlag(country_.code) + QStringLiteral(" +") + country_.dialCode);
  field_->setAlignment(complete ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
}

void TransferCallSheet::refreshCard() {
  card_->setVisible(isInTransferCall());
  const QColor colour = statusColour(inputs_.status);
  const bool dialing = inputs_.status == TransferStatus::Initiating;
  cardIcon_->setPixmap(icons::pixmap(dialing ? icons::callMade : icons::phoneInTalk, 24, colour, devicePixelRatioF()));
  target_->setText(inputs_.target.value_or(QString()));
  // The time belongs to Consulting alone. In other states it is hidden and emptied, so no time
  // from an earlier consultation is left behind.
  const bool connected = inputs_.status == TransferStatus::Consulting;
  time_->setVisible(connected);
  time_->setText(connected ? formatConsultationTime(inputs_.elapsedSeconds) : QString());
  // HexArgb keeps the border's 30% opacity; the default format of name() writes only the RGB part
  // and would give a solid border.
  card_->setStyleSheet(QStringLiteral("#TransferCallCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
                           .arg(palette::surface().name(), palette::withOpacity(colour, 0.3).name(QColor::HexArgb)));
}

void TransferCallSheet::refreshActions() {
  const bool inCall = isInTransferCall();
  initialActions_->setVisible(!inCall);
  const std::optional<QString> blocking = blockingText();
  // blockingText() is also none for an empty number, so emptiness needs its own test; without it a
  // blank form would enable the button.
  main_->setEnabled(!effectiveNumber().isEmpty() && !blocking);
  block_->setVisible(blocking.has_value());
  block_->setText(blocking.value_or(QString()));

  // A blind transfer shows no actions while it runs: the sheet waits for its outcome.
  callActions_->setVisible(inCall && action_ != TransferAction::Blind);
  const bool connected = inputs_.status == TransferStatus::Consulting;
  // Completing and conferencing need a running consultation. In the other states only the end
  // button is left, and it reads "Cancel".
  complete_->setVisible(connected);
  conference_->setVisible(connected);
  end_->setText(connected ? QStringLiteral("End Transfer Call") : QStringLiteral("Cancel"));
}

}  // namespace tolvane

/*
 * Builds the contact form, tracks the phone number as it is edited and runs the save as a
 * coroutine. The constructor seeds record_ from the starting number, and the phone field's change
 * callback replaces it from then on, so onSave reads the number from record_ and the name straight
 * from its line edit. The busy observable drives the look of the save button through renderBusy
 * and also blocks a second save. Closing goes through the overlay handle when show() obtained one,
 * and otherwise just hides the widget.
 */
#include "presentation/widgets/contact_form_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/locales/translate.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/phone_field/phone_field.h"
#include "presentation/widgets/sheet_drag_handle.h"

namespace tolvane {
namespace {

// `face` must end with a semicolon, because the shared declarations follow straight after it in
// whichever block it leaves open.
QString buttonStyle(const QString& face) {
  return QStringLiteral("QPushButton { %1 border-radius: 12px; font-size: 15px; font-weight: 600; }").arg(face);
}

}  // namespace

ContactFormSheet::ContactFormSheet(ContactFormInput input, const Observable<bool>* busy, ContactSaveAction save,
                                   QWidget* parent)
    : SheetFrame(QStringLiteral("ContactFormSheet"), {}, parent),
      isEdit_(input.contact.has_value()),
      busy_(busy),
      saveAction_(std::move(save)) {
  const QString initialPhone =
      isEdit_ ? input.contact->phoneNumber : input.prefilledPhone.value_or(QString());
  // A "+" number brings its own country; anything else starts in the United States.
  const std::optional<QString> initialCountry =
      initialPhone.startsWith(u'+') ? std::nullopt : std::optional<QString>(QStringLiteral("US"));
  // Seeds record_ so that a save can find a number even if the phone field has reported no change,
  // as when only the name is edited. If the number can't be split, record_ stays empty until
  // onChanged fills it, and onSave returns early for as long as it is empty.
  if (!initialPhone.isEmpty()) {
    if (auto split = PhoneNumberParts::fromCompleteNumber(initialPhone)) record_ = *split;
  }

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 10, 20, 20);
  column->setSpacing(14);
  addDragHandle(column, this);

  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  auto* badge = new QLabel(this);
  badge->setFixedSize(40, 40);
  badge->setAlignment(Qt::AlignCenter);
  badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;").arg(palette::accent().name()));
  badge->setPixmap(icons::pixmap(isEdit_ ? icons::edit : icons::personAdd, 22, palette::white(), devicePixelRatioF()));
  header->addWidget(badge);
  auto* title = new QLabel(translate(isEdit_ ? QStringLiteral("editContact") : QStringLiteral("Add Contact")), this);
  title->setObjectName(QStringLiteral("ContactFormTitle"));
  title->setFont(themeFont(18, 700));
  title->setStyleSheet(QStringLiteral("color: white;"));
  header->addWidget(title, 1);
  column->addLayout(header);

  auto* card = new QWidget(this);
  card->setObjectName(QStringLiteral("ContactFormCard"));
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(QStringLiteral("#ContactFormCard { background: %1; border-radius: 16px; }")
                          .arg(palette::seed().name()));
  auto* fields = new QVBoxLayout(card);
  fields->setContentsMargins(14, 14, 14, 14);
  fields->setSpacing(8);
  // The field's label stands above it, as the phone number's does: a hint alone would go with the first key.
  auto* nameCaption = new QLabel(translate(QStringLiteral("Name")), card);
  nameCaption->setObjectName(QStringLiteral("ContactNameLabel"));
  nameCaption->setFont(themeFont(12, 500));
  nameCaption->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  fields->addWidget(nameCaption);
  name_ = new QLineEdit(card);
  name_->setObjectName(QStringLiteral("ContactNameField"));
  name_->setPlaceholderText(translate(QStringLiteral("Name")));
  name_->setAccessibleName(translate(QStringLiteral("Name")));
  name_->setFont(themeFont(16));
  name_->setMinimumHeight(48);
  name_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: white; border: 1px solid %2;"
                                      " border-radius: 12px; padding: 0 12px; }"
                                      " QLineEdit:focus { border-color: %3; }")
                           .arg(palette::background().name(),
                                palette::withOpacity(palette::white(), 0.08).name(QColor::HexArgb),
                                palette::withOpacity(palette::accent(), 0.7).name(QColor::HexArgb)));
  name_->addAction(icons::icon(icons::person, palette::muted(), 20), QLineEdit::TrailingPosition);
  name_->setText(isEdit_ ? input.contact->name : input.prefilledName.value_or(QString()));
  // Words start with capitals as they are typed.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Works on a copy and looks at the character before each one: "anna de vries" becomes "Anna De
    // Vries". Capitals inside a word are left alone.
    QString capitalised = text;
    for (qsizetype i = 0; i < capitalised.size(); ++i)
      if ((i == 0 || capitalised[i - 1].isSpace()) && capitalised[i].isLower()) capitalised[i] = capitalised[i].toUpper();
    if (capitalised == text) return;
    // setText moves the cursor to the end, so the position is saved first and put back; otherwise
    // typing in the middle of a name would jump. Each character is replaced by exactly one, so the
    // old position still fits the new text.
    const int cursor = name_->cursorPosition();
    name_->setText(capitalised);
    name_->setCursorPosition(cursor);
  });
  fields->addWidget(name_);
  auto* caption = new QLabel(translate(QStringLiteral("Phone Number")), card);
  caption->setFont(themeFont(12, 500));
  caption->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  fields->addWidget(caption);
  FieldDecoration decoration = darkFilledInput({}, translate(QStringLiteral("Phone Number")));
  decoration.errorStyle.color = palette::accent();
  // The callback keeps record_ in step with the field, which is what onSave later sends. It
  // captures the sheet, which owns the field through the card.
  phone_ = new PhoneField({.initialValue = initialPhone,
                           .initialCountryCode = initialCountry,
                           .decoration = decoration,
                           .onChanged = [this](const PhoneNumberParts& record) { record_ = record; },
                           .invalidNumberMessage = translate(QStringLiteral("Please enter a valid phone number")),
                           .emptyNumberMessage = translate(QStringLiteral("Please enter a phone number"))},
                          card);
  fields->addWidget(phone_);
  column->addWidget(card);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  cancel_ = new QPushButton(translate(QStringLiteral("Cancel")), this);
  cancel_->setObjectName(QStringLiteral("ContactFormCancel"));
  cancel_->setMinimumHeight(48);
  cancel_->setCursor(Qt::PointingHandCursor);
  cancel_->setStyleSheet(buttonStyle(QStringLiteral("background: transparent; color: white; border: 1px solid %1;")
                                         .arg(palette::muted().name())));
  connect(cancel_, &QPushButton::clicked, this, &ContactFormSheet::close);
  save_ = new QPushButton(translate(isEdit_ ? QStringLiteral("Save") : QStringLiteral("Add")), this);
  save_->setObjectName(QStringLiteral("ContactFormSave"));
  save_->setMinimumHeight(48);
  save_->setCursor(Qt::PointingHandCursor);
  save_->setStyleSheet(buttonStyle(QStringLiteral("background: %1; color: white; border: none; }"
                                                  " QPushButton:disabled { background: %2;")
                                       .arg(palette::accent().name(),
                                            palette::withOpacity(palette::accent(), 0.45).name(QColor::HexArgb))));
  connect(save_, &QPushButton::clicked, this, [this] { onSave(); });
  // The layout sits on the button itself, which keeps the spinner centred over it at any width.
  auto* spinnerRow = new QHBoxLayout(save_);
  spinnerRow->setContentsMargins(0, 0, 0, 0);
  spinner_ = new Loader(20, palette::white(), save_);
  spinnerRow->addWidget(spinner_, 0, Qt::AlignCenter);
  buttons->addWidget(cancel_, 1);
  buttons->addWidget(save_, 1);
  column->addLayout(buttons);

  // Hooked up only here because renderBusy touches save_ and spinner_, which must exist by then.
  // The observable is not owned by the sheet. Without one, a single call gives the button its idle
  // look.
  if (busy_) watch(busy_, this, [this] { renderBusy(); }, true);
  else renderBusy();
  if (!isEdit_) name_->setFocus();
}

ContactFormSheet* ContactFormSheet::show(ContactFormInput input, const Observable<bool>* busy, ContactSaveAction save) {
  auto* sheet = new ContactFormSheet(std::move(input), busy, std::move(save));
  // Without a main overlay the sheet is returned uninserted and handle_ keeps its default value,
  // which close() answers with hide().
  if (Overlay* overlay = Overlay::main()) {
    sheet->handle_ = overlay->insert(sheet, bottomSheetOptions(560));
  }
  // Focus is asked for again now that the sheet has been handed to the overlay; the constructor's
  // request came before that. An edit leaves the focus alone.
  if (!sheet->isEdit()) sheet->name_->setFocus();
  return sheet;
}

void ContactFormSheet::renderBusy() {
  // A null observable counts as not busy.
  const bool busy = busy_ && busy_->value();
  save_->setEnabled(!busy);
  // The label is emptied while busy so that the spinner stands alone on the button, and the idle
  // label is chosen again from isEdit_ afterwards.
  save_->setText(busy ? QString() : translate(isEdit_ ? QStringLiteral("Save") : QStringLiteral("Add")));
  spinner_->setVisible(busy);
}

// Runs as far as the save action's first suspension within the click itself. Each early return
// leaves the sheet open with its input intact. The name is not checked here and may be empty.
QCoro::Task<> ContactFormSheet::onSave() {
  // The disabled button already stops clicks while busy; this check covers direct calls, since the
  // method is public.
  if (busy_ && busy_->value()) co_return;
  if (!phone_->validate()) co_return;
  const QString number = record_ ? record_->completeNumber() : QString();
  if (number.isEmpty()) co_return;
  // The sheet may be destroyed while the save is awaited. The guarded pointer is taken before the
  // suspension and tested after it, so no member is touched once the sheet is gone.
  QPointer<ContactFormSheet> self(this);
  QString name = name_->text();
  const bool saved = co_await saveAction_(std::move(name), number);
  // A false answer leaves the sheet open with what was typed, ready for another try.
  if (saved && self) self->close();
}

// Hides QWidget::close, so a call through a QWidget pointer would bypass the overlay handle.
void ContactFormSheet::close() {
  if (handle_) handle_.close();
  else hide();
}

}  // namespace tolvane

/*
 * Lets the user compose a fax from a recipient, typed or picked from the contacts, and a list of
 * files, and sends it through the FaxController. Handlers change the shared state (number_,
 * selected_, files_, sending_) and then call render(), which brings the widgets in line with it
 * and rebuilds the rows. send() locks the sheet through sending_, awaits the controller, and then
 * either closes the sheet and opens the thread or unlocks it for another try. Coroutines and
 * callbacks that may outlive the sheet hold it by QPointer and test that before use.
 */
#include "presentation/screens/fax/fax_compose_sheet.h"

#include "core/exception/data_exception.h"
#include "core/locales/translate.h"
#include "core/utils/toast_presenter.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/screens/fax/fax_controller.h"
#include "presentation/screens/fax/fax_labels.h"
#include "presentation/theme/app_theme.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/hover_list_card.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/phone_field/phone_field.h"
#include "presentation/widgets/primary_button.h"
#include "services/fax/fax_service.h"

#include <QDir>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// The limit applies after filtering, so typing more can bring up contacts that were beyond the
// first eight.
constexpr int kShownContacts = 8;

// Deletes the widgets at once, so no pointer to an old row may be used afterwards. It reaches only
// widgets added directly to the layout, which is why each row is one widget with its own inner
// layout.
void clearRows(QVBoxLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

// Never a nested event loop: the dialog answers through its signal.
void openFileDialog(QWidget* parent, std::function<void(QStringList)> done) {
  // The extensions become one filter: "pdf" and "png" would read "Documents (*.pdf *.png)".
  QStringList patterns;
  for (const QString& ext : faxFileExtensions()) patterns << QStringLiteral("*.") + ext;
  auto* dialog = new QFileDialog(parent, translate(QStringLiteral("attachFiles")), QDir::homePath(),
                                 QStringLiteral("Documents (%1)").arg(patterns.join(u' ')));
  dialog->setFileMode(QFileDialog::ExistingFiles);
  // The dialog removes itself once closed; its parent deletes it if the sheet goes first.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Emitted only when files are accepted: after a cancel `done` is not called at all.
  QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [done](const QStringList& paths) { done(paths); });
  dialog->open();
}

}  // namespace

// Returns a reference, so assigning to the result replaces the picker for each later pick(). The
// default is the file dialog above.
FaxFilePicker& faxFilePicker() {
  static FaxFilePicker picker = openFileDialog;
  return picker;
}

FaxComposeSheet::FaxComposeSheet(FaxController& controller, QWidget* parent)
    : SheetFrame(QStringLiteral("FaxComposeSheet"), {}, parent), controller_(controller) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* content = content_ = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 10, 20, 20);
  column->setSpacing(12);
  scroll->setWidget(content);
  outer->addWidget(scroll);

  auto* handle = new QWidget(content);
  handle->setFixedSize(36, 4);
  handle->setAttribute(Qt::WA_StyledBackground);
  handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                            .arg(palette::withOpacity(palette::muted(), 0.6).name(QColor::HexArgb)));
  column->addWidget(handle, 0, Qt::AlignHCenter);
  column->addWidget(faxLabel(textOf("newFax"), 18, 700, palette::white(), content));
  fieldSlot_ = new QVBoxLayout;
  column->addLayout(fieldSlot_);
  column->addWidget(faxLabel(textOf("faxFileRules"), 12, 400, palette::muted(), content));
  attach_ = new QPushButton(icons::icon(icons::attachFile, palette::white(), 20), textOf("attachFiles"), content);
  attach_->setObjectName(QStringLiteral("FaxAttachButton"));
  attach_->setMinimumHeight(48);
  attach_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: white; border: 1px solid %1;"
                                        " border-radius: 12px; font-size: 15px; }")
                             .arg(palette::muted().name()));
  connect(attach_, &QPushButton::clicked, this, [this] { pick(); });
  column->addWidget(attach_);
  fileRows_ = new QVBoxLayout;
  column->addLayout(fileRows_);
  bar_ = new QProgressBar(content);
  bar_->setObjectName(QStringLiteral("FaxSendProgress"));
  // Thousandths of the whole: a fraction of 0.25 is shown as 250.
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(4);
  bar_->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                     " QProgressBar::chunk { background: %2; border-radius: 2px; }")
                          .arg(palette::argb(0xFF233548).name(), palette::accent().name()));
  column->addWidget(bar_);
  send_ = new PrimaryButton(textOf("sendFax"), content);
  send_->setObjectName(QStringLiteral("FaxSendButton"));
  // render() casts this button's graphics effect to QGraphicsOpacityEffect without a check, so no
  // other kind may be installed here.
  send_->setGraphicsEffect(new QGraphicsOpacityEffect(send_));
  connect(send_, &QAbstractButton::clicked, this, [this] { send(); });
  column->addWidget(send_);
  column->addWidget(faxLabel(textOf("faxContacts"), 14, 600, palette::white(), content));
  contactRows_ = new QVBoxLayout;
  contactRows_->setSpacing(0);
  column->addLayout(contactRows_);
  column->addStretch(1);

  // Both calls come after all the widgets exist: render() touches the attach button, the bar, the
  // send button and the row layouts, and the phone field's callbacks lead to render() as well.
  buildPhoneField(QString());
  render();
  // What a coroutine needs after it first suspends is passed as parameters, which live in its frame: a
  // lambda's captures die with the lambda at the end of this statement.
  [](QPointer<FaxComposeSheet> self) -> QCoro::Task<> {
    QList<ContactModel> contacts;
    // After a DataException the list stays empty, and the code below still ends the loading state,
    // so the loader does not turn forever.
    try {
      contacts = co_await FaxService::instance().getContacts();
    } catch (const DataException&) {
      // The user can still type a number.
    }
    // The sheet may have been dismissed while the contacts were loading.
    if (!self) co_return;
    self->contacts_ = contacts;
    self->contactsLoading_ = false;
    self->renderContacts();
  }(QPointer<FaxComposeSheet>(this));
}

// handle_ is what send() later closes the sheet with. Without a main overlay the sheet is still
// built and returned, but it is placed nowhere.
FaxComposeSheet* FaxComposeSheet::show(FaxController& controller) {
  auto* sheet = new FaxComposeSheet(controller);
  if (Overlay* overlay = Overlay::main()) {
    sheet->handle_ = overlay->insert(sheet, bottomSheetOptions(560));
  }
  return sheet;
}

// The number and the country are given to PhoneField at construction, so showing another number
// means replacing the field. An empty seed, as in the constructor, starts in the United States
// too.
void FaxComposeSheet::buildPhoneField(const QString& seed) {
  clearRows(fieldSlot_);
  // A "+" number brings its own country; anything else starts in the United States.
  const std::optional<QString> country = seed.startsWith(u'+') ? std::nullopt : std::optional<QString>(QStringLiteral("US"));
  phone_ = new PhoneField({.initialValue = seed,
                           .initialCountryCode = country,
                           .decoration = darkFilledInput({}, translate(QStringLiteral("Phone Number"))),
                           .enabled = !sending_,
                           .onChanged = [this](const PhoneNumberParts& parts) { onPhoneChanged(parts); },
                           .onCountryChanged =
                               [this](const Country& c) {
                                 onPhoneChanged({c.code, QStringLiteral("+") + c.dialCode, phone_ ? phone_->text() : QString()});
                               },
                           .invalidNumberMessage = translate(QStringLiteral("Enter A Valid Phone Number")),
                           .emptyNumberMessage = translate(QStringLiteral("Field is Empty"))});
  phone_->setObjectName(QStringLiteral("FaxPhoneField"));
  fieldSlot_->addWidget(phone_);
}

// Joins the country code and the number and makes sure of one leading "+": "+1" or "1" with
// "2025550100" both give "+12025550100". It is empty when nothing was entered.
QString FaxComposeSheet::completeNumber() const {
  if (!number_) return {};
  const QString complete = number_->countryCode + number_->number;
  if (complete.isEmpty()) return {};
  return complete.startsWith(u'+') ? complete : QStringLiteral("+") + complete;
}

// A picked contact counts as a recipient whatever its number looks like; a typed number has to
// pass normalizeFaxNumber(). As sending_ also makes this false, it stops a second send while one
// is running.
bool FaxComposeSheet::canSend() const {
  const bool recipient = selected_.has_value() || normalizeFaxNumber(completeNumber()).has_value();
  return !sending_ && recipient && !files_.isEmpty();
}

// The phone field doubles as the search box. The query is the number without its country code,
// matched anywhere in a contact's phone number or name regardless of case; an empty query matches
// all. The contacts keep their order.
QList<ContactModel> FaxComposeSheet::shownContacts() const {
  const QString query = number_ ? number_->number.trimmed().toLower() : QString();
  QList<ContactModel> shown;
  for (const ContactModel& c : contacts_) {
    if (shown.size() == kShownContacts) break;
    if (query.isEmpty() || c.phoneNumber.toLower().contains(query) || c.name.toLower().contains(query)) shown << c;
  }
  return shown;
}

// selected_ and number_ are set before the field is rebuilt, so if the new field reports this same
// number, onPhoneChanged() sees no difference and keeps the contact. A contact without a phone
// number leaves number_ empty and is still a valid recipient.
void FaxComposeSheet::selectContact(const ContactModel& contact) {
  if (sending_) return;
  const QString phone = contact.phoneNumber.trimmed();
  std::optional<PhoneNumberParts> parts = phone.isEmpty() ? std::nullopt : PhoneNumberParts::fromCompleteNumber(phone);
  if (parts && !parts->countryCode.startsWith(u'+')) parts->countryCode.prepend(u'+');
  // A copy, because `contact` may belong to a row that render() deletes; nothing reads the
  // parameter after this.
  selected_ = contact;
  number_ = parts;
  buildPhoneField(phone);
  render();
}

void FaxComposeSheet::onPhoneChanged(const PhoneNumberParts& parts) {
  // Taken before number_ changes, for the comparison below. With +12025550100 picked, a report of
  // the same number keeps the contact, while +12025550101 drops it.
  const QString before = completeNumber();
  number_ = parts;
  // Typing after picking a contact sends to the typed number.
  if (selected_ && before != completeNumber()) selected_.reset();
  render();
}

// The old and new files are checked together as one list. If that is refused, files_ stays as it
// was and none of the new files is added.
void FaxComposeSheet::addFiles(const QStringList& paths) {
  const QList<FaxLocalFile> next = withLocalFiles(files_, paths);
  if (const auto refused = validateFaxFiles(next)) {
    ToastPresenter::current().error(*refused);
    return;
  }
  files_ = next;
  render();
}

// The index comes from the row that was tapped. It stays right because render() rebuilds the rows,
// with fresh indices, after each change of files_.
void FaxComposeSheet::removeFile(int index) {
  if (sending_ || index < 0 || index >= files_.size()) return;
  files_.removeAt(index);
  render();
}

void FaxComposeSheet::pick() {
  if (sending_) return;
  // The dialog answers later, when the sheet may be gone.
  QPointer<FaxComposeSheet> self(this);
  faxFilePicker()(this, [self](QStringList paths) {
    if (self && !paths.isEmpty()) self->addFiles(paths);
  });
}

void FaxComposeSheet::send() {
  if (!canSend()) return;
  // Set before render(), which then locks the inputs. With progress_ back at 0 the bar stays
  // hidden until the first real progress.
  sending_ = true;
  progress_ = 0;
  render();
  QPointer<FaxComposeSheet> self(this);
  const std::optional<qint64> contact = selectedContact();
  // The recipient goes out either as a contact id or as a number, never as both; the contact wins.
  const std::optional<QString> number = contact ? std::nullopt : std::optional<QString>(completeNumber());
  QPointer<FaxController> controller(&controller_);
  // Parameters, not captures: they live in the coroutine's frame (see the constructor). The send is named
  // before it is awaited: this compiler destroys an awaited call's argument temporaries twice.
  [](QPointer<FaxComposeSheet> self, QPointer<FaxController> controller, std::optional<qint64> contact,
     std::optional<QString> number, QList<FaxLocalFile> files) -> QCoro::Task<> {
    if (!controller) co_return;
    // Updates the bar directly, since render() would rebuild the file and contact rows at each
    // step. The sheet's height changes only when the bar appears or disappears, so only then is a
    // new placement asked for.
    const std::function<void(double)> onProgress = [self](double fraction) {
      if (!self) return;
      self->progress_ = fraction;
      self->bar_->setValue(static_cast<int>(fraction * 1000));
      if (self->bar_->isVisible() != (fraction > 0)) {
        self->bar_->setVisible(fraction > 0);
        self->askForPlacement();
      }
    };
    auto sending = controller->sendNewFax(contact, files, onProgress, number);
    const auto args = co_await std::move(sending);
    if (!self) co_return;  // dismissed meanwhile: the result is dropped
    // Cleared before render(), so the inputs are enabled again. When there is no result the sheet
    // stays open with its recipient and files, ready for another try.
    self->sending_ = false;
    self->render();
    if (!args) co_return;
    // A copy of the handle, because closing may delete the sheet that holds handle_. The sheet is
    // not touched after this, and the controller is tested again because it too may have gone
    // during the wait.
    OverlayHandle handle = self->handle_;
    handle.close();
    if (controller) controller->openThread(*args);
  }(self, controller, contact, number, files_);
}

// Can be called at any time after construction, since it derives everything from the state. The
// file rows are made anew each time, and their buttons carry the current indices.
void FaxComposeSheet::render() {
  if (phone_) phone_->setEnabled(!sending_);
  attach_->setEnabled(!sending_);
  clearRows(fileRows_);
  for (int i = 0; i < files_.size(); ++i) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("FaxFileRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->addWidget(faxLabel(files_[i].name, 14, 500, palette::white(), row));
    texts->addWidget(faxLabel(formatFaxFileSize(files_[i].size), 12, 400, palette::muted(), row));
    line->addLayout(texts, 1);
    auto* remove = new QPushButton(icons::icon(icons::close, palette::muted(), 18), QString(), row);
    remove->setObjectName(QStringLiteral("FaxRemoveFile"));
    remove->setFlat(true);
    remove->setEnabled(!sending_);
    connect(remove, &QPushButton::clicked, this, [this, i] { removeFile(i); });
    line->addWidget(remove);
    fileRows_->addWidget(row);
  }
  bar_->setVisible(sending_ && progress_ > 0);
  send_->setLoading(sending_);
  const bool ready = canSend();
  // The button has three states. Ready: enabled, tappable, opaque. Sending: enabled and opaque, so
  // that it keeps its full look while loading, but closed to the mouse. Otherwise: disabled and at
  // 0.45 opacity.
  send_->setEnabled(ready || sending_);
  send_->setAttribute(Qt::WA_TransparentForMouseEvents, !ready);
  static_cast<QGraphicsOpacityEffect*>(send_->graphicsEffect())->setOpacity(ready || sending_ ? 1.0 : 0.45);
  renderContacts();
}

// As high as the content, up to 86 % of the parent's height: in a parent 800 high, content of 500
// gets 500 and content of 900 gets 688. Without a parent there is no limit.
QSize FaxComposeSheet::sizeHint() const {
  const int full = content_->sizeHint().height();
  const QWidget* host = parentWidget();
  return {QWidget::sizeHint().width(), host ? std::min(full, static_cast<int>(host->height() * 0.86)) : full};
}

// Posted rather than sent, so it is handled after the current change of rows is complete.
void FaxComposeSheet::askForPlacement() { QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest)); }

// Separate from render() so that the arrival of the contacts redraws this list alone. Both ways
// out ask for a new placement, because the number of rows decides the sheet's height.
void FaxComposeSheet::renderContacts() {
  clearRows(contactRows_);
  if (contactsLoading_) {
    contactRows_->addWidget(new Loader(24, palette::accent()), 0, Qt::AlignHCenter);
    askForPlacement();
    return;
  }
  const QList<ContactModel> shown = shownContacts();
  for (int i = 0; i < shown.size(); ++i) {
    // The tap callback below holds this contact by value, as `shown` ends with this function.
    const ContactModel contact = shown[i];
    const bool chosen = selected_ && selected_->id == contact.id;
    auto* body = new QWidget;
    auto* line = new QHBoxLayout(body);
    line->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->addWidget(faxLabel(contact.name, 14, 600, palette::white(), body));
    texts->addWidget(faxLabel(contact.phoneNumber, 12, 400, palette::muted(), body));
    line->addLayout(texts, 1);
    if (chosen) {
      auto* tick = new QLabel(body);
      tick->setObjectName(QStringLiteral("FaxContactTick"));
      tick->setPixmap(icons::pixmap(icons::check, 20, palette::argb(0xFF34C85A), body->devicePixelRatioF()));
      line->addWidget(tick);
      body->setStyleSheet(QStringLiteral("background: %1;")
                              .arg(palette::withOpacity(palette::argb(0xFF34C85A), 0.14).name(QColor::HexArgb)));
    }
    // The position tells the card where it stands in the list, such as 0 of 8 for the first of
    // eight.
    auto* card = new HoverListCard(body, [this, contact] { selectContact(contact); }, QMargins(12, 8, 8, 8),
                                   cardPositionOf(i, static_cast<int>(shown.size())));
    card->setObjectName(QStringLiteral("FaxContactRow"));
    contactRows_->addWidget(card);
  }
  askForPlacement();
}

}  // namespace tolvane

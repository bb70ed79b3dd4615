/*
 * Runs the calendar's bottom sheets as coroutines: a sheet goes into the main overlay and its
 * caller resumes once it has closed. The choice sheets go through awaitSheet, which carries the
 * tapped tile's value back through the overlay handle. The editor keeps its input in draft_:
 * fields and pickers write there, the render methods draw from it, and save turns it into an event
 * for the controller. An await can outlast the sheet, so the editor's methods check a QPointer to
 * it and then isOpen before they go on with its members.
 */
#include "presentation/screens/calendar/event_sheets.h"

#include "core/extensions/on_datetime.h"
#include "core/locales/translate.h"
#include "models/role_permissions.h"
#include "presentation/screens/calendar/calendar_controller.h"
#include "presentation/screens/calendar/calendar_dialogs.h"
#include "presentation/screens/calendar/calendar_layout.h"
#include "presentation/screens/calendar/event_member_picker.h"
#include "presentation/screens/calendar/event_sheet_parts.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/layout_clearing.h"
#include "presentation/widgets/primary_button.h"
#include "presentation/widgets/shimmering_loader.h"
#include "presentation/widgets/toast.h"
#include "services/calendar/calendar_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace tolvane {
namespace {

// Holds the editor last opened through show. The QPointer turns null when that sheet is deleted,
// so current() does not hand out a dangling pointer.
QPointer<CreateEventSheet>& openEditor() {
  static QPointer<CreateEventSheet> editor;
  return editor;
}

OverlayOptions sheetOptions() { return bottomSheetOptions(640); }

QWidget* sheetFrame(const QString& name) { return new SheetFrame(name, calendar::sheetLook()); }

// Shows a sheet and waits for its answer: wire connects the tiles to the handle, read turns the
// closing value into T. Both are held by reference across the suspension, so the caller must keep
// them alive until the await completes. Without a main overlay the sheet has no owner, so it is
// deleted here and the answer is none.
template <typename T>
QCoro::Task<std::optional<T>> awaitSheet(QWidget* sheet, const std::function<void(std::shared_ptr<OverlayHandle>)>& wire,
                                         const std::function<std::optional<T>(const QVariant&)>& read) {
  Overlay* overlay = Overlay::main();
  if (!overlay) {
    delete sheet;
    co_return std::nullopt;
  }
  // Shared because the tiles are wired before the overlay entry exists: they capture this still
  // empty handle, and the assignment after insert fills the same object, so a later click closes
  // the real entry.
  auto handle = std::make_shared<OverlayHandle>();
  wire(handle);
  *handle = overlay->insert(sheet, sheetOptions());
  const QVariant result = co_await handle->closed();
  co_return read(result);
}

}  // namespace

QCoro::Task<std::optional<CalendarEventType>> EventTypeSheet::show() {
  QWidget* sheet = sheetFrame(QStringLiteral("EventTypeSheet"));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(20, 10, 20, 20);
  column->setSpacing(10);
  column->addWidget(calendar::grabHandle(sheet), 0, Qt::AlignHCenter);
  auto* title = new QLabel(translate(QStringLiteral("selectEventType")), sheet);
  title->setFont(themeFont(17, 700));
  column->addWidget(title);
  QList<QPushButton*> tiles;
  for (CalendarEventType type : {CalendarEventType::task, CalendarEventType::callback, CalendarEventType::meeting}) {
    auto* tile = new QPushButton(sheet);
    tile->setObjectName(QStringLiteral("EventTypeTile_") + calendarEventTypeName(type));
    tile->setAccessibleName(calendar::typeLabel(type));
    tile->setCursor(Qt::PointingHandCursor);
    tile->setMinimumHeight(56);
    tile->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 14px; }")
                            .arg(palette::surface().name()));
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 8, 12, 8);
    QLabel* badge = calendar::typeBadge(type, tile);
    // Lets the mouse through to the button beneath, so the whole tile reacts as one; the same
    // holds for the label and the chevron.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(badge);
    auto* label = new QLabel(calendar::typeLabel(type), tile);
    label->setFont(themeFont(15, 600));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label, 1);
    auto* chevron = new QLabel(tile);
    chevron->setPixmap(icons::pixmap(icons::chevronRight, 20, palette::muted(), sheet->devicePixelRatioF()));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron);
    tile->setProperty("eventType", static_cast<int>(type));
    column->addWidget(tile);
    tiles << tile;
  }
  // Named, not temporaries of the awaiting expression: the compiler would destroy those twice.
  const std::function<void(std::shared_ptr<OverlayHandle>)> wire = [tiles](std::shared_ptr<OverlayHandle> handle) {
    for (QPushButton* tile : tiles)
      QObject::connect(tile, &QPushButton::clicked, tile, [tile, handle] { handle->close(tile->property("eventType")); });
  };
  const std::function<std::optional<CalendarEventType>(const QVariant&)> read =
      [](const QVariant& result) -> std::optional<CalendarEventType> {
    // No tile closed the sheet. This has to be caught before toInt, which would turn the invalid
    // value into 0 and so into a kind nobody chose.
    if (!result.isValid()) return std::nullopt;
    return static_cast<CalendarEventType>(result.toInt());
  };
  const std::optional<CalendarEventType> chosen = co_await awaitSheet<CalendarEventType>(sheet, wire, read);
  co_return chosen;
}

// Builds the editor once from the draft; later changes only rewrite texts or refill the contact
// box, the footer and the member picker. The controller must not be null, as its values are
// watched here. Only an existing event can be read-only, namely when the user lacks the update
// permission. A callback gets a contact box and no end time, a meeting gets the member picker.
CreateEventSheet::CreateEventSheet(CalendarController* controller, const QDateTime& start, const QDateTime& end,
                                   CalendarEventType type, const std::optional<CalendarEventModel>& existing,
                                   QWidget* parent)
    : SheetFrame(QStringLiteral("CreateEventSheet"), calendar::sheetLook(), parent),
      controller_(controller),
      draft_(type, start, end, existing),
      readOnly_(existing && !userHasPermission(QStringLiteral("calendarevent.update"))) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 10, 20, 16);
  outer->setSpacing(12);
  outer->addWidget(calendar::grabHandle(this), 0, Qt::AlignHCenter);

  auto* header = new QHBoxLayout;
  header->addWidget(calendar::typeBadge(type, this));
  auto* heading = new QLabel(title(), this);
  heading->setObjectName(QStringLiteral("CreateEventTitle"));
  heading->setFont(themeFont(18, 700));
  header->addWidget(heading, 1);
  auto* closeButton = new QPushButton(this);
  closeButton->setObjectName(QStringLiteral("CreateEventClose"));
  closeButton->setAccessibleName(translate(QStringLiteral("Cancel")));
  closeButton->setIcon(icons::icon(icons::close, palette::white(), 20));
  closeButton->setFlat(true);
  closeButton->setCursor(Qt::PointingHandCursor);
  connect(closeButton, &QPushButton::clicked, this, &CreateEventSheet::close);
  header->addWidget(closeButton);
  outer->addLayout(header);

  auto* scroll = new calendar::FormScroll(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  // Has no parent yet; takeForm hands it to the scroll area, which then owns it.
  form_ = new QWidget;
  form_->setObjectName(QStringLiteral("CreateEventForm"));
  auto* column = new QVBoxLayout(form_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(calendar::fieldCaption(QStringLiteral("taskName"), form_));
  name_ = new QLineEdit(draft_.name, form_);
  name_->setObjectName(QStringLiteral("CreateEventName"));
  name_->setAccessibleName(translate(QStringLiteral("taskName")));
  name_->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(calendar::fieldStyle()));
  // For a lower-case start, setText emits textChanged again, and that nested call, now finding a
  // capital, stores the text: "buy milk" ends as "Buy milk" in both field and draft. The outer
  // call must return without storing, or it would overwrite this with the old text. setText moves
  // the cursor to the end, hence its restoring.
  connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Sentences start with a capital as they are typed.
    if (!text.isEmpty() && text[0].isLower()) {
      const int cursor = name_->cursorPosition();
      name_->setText(text[0].toUpper() + text.mid(1));
      name_->setCursorPosition(cursor);
      return;
    }
    draft_.name = text;
  });
  column->addWidget(name_);
  column->addWidget(calendar::fieldCaption(QStringLiteral("description"), form_));
  description_ = new QPlainTextEdit(draft_.description, form_);
  description_->setObjectName(QStringLiteral("CreateEventDescription"));
  description_->setAccessibleName(translate(QStringLiteral("description")));
  description_->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(calendar::fieldStyle()));
  // Room for three lines of text plus 24 pixels: a line spacing of 16 gives a height of 72.
  description_->setFixedHeight(QFontMetrics(description_->font()).lineSpacing() * 3 + 24);
  connect(description_, &QPlainTextEdit::textChanged, this, [this] { draft_.description = description_->toPlainText(); });
  column->addWidget(description_);

  date_ = calendar::tappableField(QStringLiteral("date"), icons::calendarMonth, form_, column);
  connect(date_, &QPushButton::clicked, this, [this] { pickDate(); });
  auto* times = new QHBoxLayout;
  auto* startColumn = new QVBoxLayout;
  // A callback has a single time, so its field is captioned differently and end_ stays null, which
  // renderTimes allows for.
  const QString startKey = type == CalendarEventType::callback ? QStringLiteral("callTime") : QStringLiteral("startTime");
  start_ = calendar::tappableField(startKey, icons::calendarMonth, form_, startColumn);
  connect(start_, &QPushButton::clicked, this, [this] { pickStartTime(); });
  times->addLayout(startColumn, 1);
  if (type != CalendarEventType::callback) {
    auto* endColumn = new QVBoxLayout;
    end_ = calendar::tappableField(QStringLiteral("endTime"), icons::calendarMonth, form_, endColumn);
    connect(end_, &QPushButton::clicked, this, [this] { pickEndTime(); });
    times->addLayout(endColumn, 1);
  }
  column->addLayout(times);
  renderTimes();

  if (type == CalendarEventType::callback) {
    contactBox_ = new QWidget(form_);
    contactBox_->setObjectName(QStringLiteral("CreateEventContact"));
    new QVBoxLayout(contactBox_);
    contactBox_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(contactBox_);
    // Contacts may arrive while the sheet is open. The list and the loading flag are both watched,
    // because the two together decide what the box shows.
    watch(&controller_->contacts, this, [this] { renderContact(); });
    watch(&controller_->loadingContacts, this, [this] { renderContact(); }, true);
  }
  if (type == CalendarEventType::meeting) {
    // The draft is handed out by reference, so a render sees its current state. The written return
    // type matters: without it the lambda would return a copy, and the reference passed on would
    // dangle.
    members_ = new EventMemberPicker(controller_, type,
                                     {.draft = [this]() -> const EventDraft& { return draft_; },
                                      .toggle = [this](const TeamChatUserModel& colleague) { toggleMember(colleague); }},
                                     form_, column);
  }
  column->addStretch(1);
  scroll->takeForm(form_);
  outer->addWidget(scroll, 1);
  // Input is ignored, not hidden, when the user may only look.
  if (readOnly_) form_->setEnabled(false);

  // Stands outside the form, so that disabling the form for a read-only event leaves these buttons
  // usable.
  footer_ = new QWidget(this);
  footer_->setObjectName(QStringLiteral("CreateEventFooter"));
  new QHBoxLayout(footer_);
  footer_->layout()->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(footer_);
  watch(&controller_->saving, this, [this] { renderFooter(); }, true);
  connect(controller_, &QObject::destroyed, this, &CreateEventSheet::close);
}

// Puts the translation key together from the kind's name: with "task", a new event gives
// createTask, a stored one editTask, and a read-only one just task. The constructor calls this, so
// draft_ and readOnly_ must be set in its initialiser list.
QString CreateEventSheet::title() const {
  const QString name = calendarEventTypeName(draft_.type);
  const QString capitalised = name.left(1).toUpper() + name.mid(1);
  if (readOnly_) return translate(name);
  if (!draft_.isEdit()) return translate(QStringLiteral("create") + capitalised);
  return translate(QStringLiteral("edit") + capitalised);
}

// Without an overlay or a controller it completes at once and builds nothing.
QCoro::Task<> CreateEventSheet::show(CalendarController* controller, QDateTime start, QDateTime end,
                                     CalendarEventType type, std::optional<CalendarEventModel> existing) {
  Overlay* overlay = Overlay::main();
  if (!overlay || !controller) co_return;
  auto* sheet = new CreateEventSheet(controller, start, end, type, existing);
  OverlayOptions options = sheetOptions();
  // close() and isOpen() work through this handle, so it is stored as soon as the sheet is
  // inserted.
  sheet->handle_ = overlay->insert(sheet, options);
  // Sized to its content, at most 92 % of the window, scrolling inside beyond that.
  if (QWidget* host = sheet->parentWidget()) sheet->setMaximumHeight(int(host->height() * 0.92));
  // The height limit can be set only after insert, when the sheet has a host to measure: a host
  // 1000 pixels high allows 920. The overlay therefore has to lay the sheet out once more.
  overlay->relayout();
  openEditor() = sheet;
  if (!sheet->draft_.isEdit()) sheet->name_->setFocus();
  // Kept in the coroutine, so that waiting does not reach into a sheet that may be deleted as it
  // closes.
  const Completion closed = sheet->handle_.closed();
  co_await closed;
}

CreateEventSheet* CreateEventSheet::current() { return openEditor().data(); }

// Null unless the event is a meeting.
QLineEdit* CreateEventSheet::memberSearch() const { return members_ ? members_->search() : nullptr; }

// A sheet built directly, not through show, has no handle and counts as open, so its pickers and
// save still take effect; close() just hides it.
bool CreateEventSheet::isOpen() const { return !handle_ || handle_.isOpen(); }

void CreateEventSheet::close() {
  if (handle_) handle_.close();
  else hide();
}

void CreateEventSheet::renderTimes() {
  date_->setText(OnDateTime::toFlightDateFormat(QDateTime(draft_.date, QTime(0, 0))));
  start_->setText(OnTimeofday::toFormattedString(draft_.startTime));
  if (end_) end_->setText(OnTimeofday::toFormattedString(draft_.endTime));
}

// Refills the contact box with one of three states: a shimmer while loading with no contacts
// known, the tappable field once there are some, even during a reload, or a note that there are
// none. Needs contactBox_, which exists for a callback only.
void CreateEventSheet::renderContact() {
  if (!controller_) return;
  QLayout* box = contactBox_->layout();
  clearLayoutLater(box);
  const QList<ContactModel>& contacts = controller_->contacts.value();
  if (controller_->loadingContacts() && contacts.isEmpty()) {
    auto* shimmer = new ShimmeringLoader(0, 12, QColor(), contactBox_);
    shimmer->setFixedHeight(48);
    box->addWidget(shimmer);
  } else if (!contacts.isEmpty()) {
    auto* inner = new QVBoxLayout;
    QPushButton* field = calendar::tappableField(QStringLiteral("callbackContact"), icons::person, contactBox_, inner);
    field->setText(draft_.contact ? draft_.contact->name + QStringLiteral("  \u00b7  ") + draft_.contact->phoneNumber
                                  : translate(QStringLiteral("selectContact")));
    connect(field, &QPushButton::clicked, this, [this] { pickContact(); });
    // A plain QLayout has no addLayout; the constructor gave the box a QVBoxLayout, so the cast
    // holds.
    static_cast<QVBoxLayout*>(box)->addLayout(inner);
  } else {
    box->addWidget(new QLabel(translate(QStringLiteral("No contacts available")), contactBox_));
  }
}

// The draft changes at once, while chips and tiles follow through the event queue. Quick taps each
// queue a render, and each render draws the draft as it then stands.
void CreateEventSheet::toggleMember(const TeamChatUserModel& colleague) {
  draft_.toggleMember(colleague);
  // Rebuilt after the tap that asked for it has finished with its tile.
  if (members_) QMetaObject::invokeMethod(members_, &EventMemberPicker::render, Qt::QueuedConnection);
}

void CreateEventSheet::chooseContact(const ContactModel& contact) {
  draft_.contact = contact;
  renderContact();
}

// Rebuilds the buttons from the saving flag, the draft and the permissions. A new event gets
// Create alone; a stored one gets Delete if permitted, Cancel, and Update unless read-only. Create
// and Update share one object name, so the saving button is found the same way in both cases.
void CreateEventSheet::renderFooter() {
  if (!controller_) return;
  auto* row = static_cast<QHBoxLayout*>(footer_->layout());
  clearLayoutLater(row);
  const bool saving = controller_->saving();
  if (!draft_.isEdit()) {
    auto* create = new PrimaryButton(translate(QStringLiteral("Create")), footer_);
    create->setObjectName(QStringLiteral("CreateEventSave"));
    create->setLoading(saving);
    connect(create, &QAbstractButton::clicked, this, [this] { save(); });
    row->addWidget(create, 1);
    return;
  }
  if (userHasPermission(QStringLiteral("calendarevent.delete"))) {
    auto* remove = new QPushButton(icons::icon(icons::deleteOutline, palette::error(), 18), translate(QStringLiteral("delete")), footer_);
    remove->setObjectName(QStringLiteral("CreateEventDelete"));
    remove->setEnabled(!saving);
    remove->setMinimumHeight(48);
    remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; font-weight: 600; }")
                              .arg(palette::error().name()));
    connect(remove, &QPushButton::clicked, this, [this] { confirmDelete(); });
    // Level with the primary button's face, which stands at the top of its box above its glow.
    row->addWidget(remove, 0, Qt::AlignTop);
  }
  auto* cancel = new QPushButton(translate(QStringLiteral("Cancel")), footer_);
  cancel->setObjectName(QStringLiteral("CreateEventCancel"));
  cancel->setEnabled(!saving);
  cancel->setMinimumHeight(48);
  cancel->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: 1px solid %1; border-radius: 12px; padding: 0 16px; }")
                            .arg(palette::muted().name()));
  connect(cancel, &QPushButton::clicked, this, &CreateEventSheet::close);
  row->addWidget(cancel, 0, Qt::AlignTop);
  if (readOnly_) return;
  const QString name = calendarEventTypeName(draft_.type);
  auto* update = new PrimaryButton(translate(QStringLiteral("update") + name.left(1).toUpper() + name.mid(1)), footer_);
  update->setObjectName(QStringLiteral("CreateEventSave"));
  update->setLoading(saving);
  connect(update, &QAbstractButton::clicked, this, [this] { save(); });
  row->addWidget(update, 1);
}

QCoro::Task<> CreateEventSheet::pickDate() {
  // The sheet may be deleted while the date picker is open. Afterwards self must be tested before
  // isOpen, which reads a member.
  QPointer<CreateEventSheet> self(this);
  const QDate today = DateTime::now().toQDateTime().date();
  // The earliest day offered is today, or the event's own day if that is older. With today 10
  // March, an event of 3 March can keep its day, while one of 20 March can go back no further than
  // 10 March.
  const auto chosen = co_await pickCalendarDate(draft_.date, std::min(draft_.date, today), QDate(2100, 1, 1));
  if (!self || !isOpen() || !chosen) co_return;
  draft_.pickDate(*chosen);
  renderTimes();
}

QCoro::Task<> CreateEventSheet::pickStartTime() {
  QPointer<CreateEventSheet> self(this);
  const auto chosen = co_await pickCalendarTime(draft_.startTime);
  if (!self || !isOpen() || !chosen) co_return;
  // The draft judges the time against the present moment and may answer with the key of an error
  // text. The fields are redrawn either way, so they show what the draft holds.
  if (const auto error = draft_.pickStartTime(*chosen, DateTime::now().toQDateTime())) Toast::error(translate(*error));
  renderTimes();
}

QCoro::Task<> CreateEventSheet::pickEndTime() {
  QPointer<CreateEventSheet> self(this);
  const auto chosen = co_await pickCalendarTime(draft_.endTime);
  if (!self || !isOpen() || !chosen) co_return;
  if (const auto error = draft_.pickEndTime(*chosen)) Toast::error(translate(*error));
  renderTimes();
}

// Opens a second sheet with one tile per contact and stores the tapped one through chooseContact.
// Without a controller or contacts nothing opens; dismissing the list leaves the earlier choice as
// it was.
QCoro::Task<> CreateEventSheet::pickContact() {
  if (!controller_) co_return;
  // A copy, because the tiles carry positions in this list and the controller may replace its own
  // while the sheet is open: index 2 must still mean the third contact shown.
  const QList<ContactModel> contacts = controller_->contacts.value();
  if (contacts.isEmpty()) co_return;
  QPointer<CreateEventSheet> self(this);
  QWidget* sheet = sheetFrame(QStringLiteral("CalendarContactList"));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(16, 10, 16, 16);
  column->addWidget(calendar::grabHandle(sheet), 0, Qt::AlignHCenter);
  auto* scroll = new QScrollArea(sheet);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  QList<QPushButton*> tiles;
  for (int i = 0; i < contacts.size(); ++i) {
    auto* tile = new QPushButton(icons::icon(icons::phone, palette::muted(), 18),
                                 contacts[i].name + QStringLiteral("\n") + contacts[i].phoneNumber, list);
    tile->setObjectName(QStringLiteral("CalendarContactTile"));
    tile->setProperty("index", i);
    tile->setStyleSheet(QStringLiteral("QPushButton { color: white; text-align: left; border: none; padding: 8px; }"));
    rows->addWidget(tile);
    tiles << tile;
  }
  rows->addStretch(1);
  scroll->setWidget(list);
  column->addWidget(scroll);
  const std::function<void(std::shared_ptr<OverlayHandle>)> wire = [tiles](std::shared_ptr<OverlayHandle> handle) {
    for (QPushButton* tile : tiles)
      QObject::connect(tile, &QPushButton::clicked, tile, [tile, handle] { handle->close(tile->property("index")); });
  };
  const std::function<std::optional<int>(const QVariant&)> read = [](const QVariant& result) -> std::optional<int> {
    return result.isValid() ? std::optional<int>(result.toInt()) : std::nullopt;
  };
  const std::optional<int> chosen = co_await awaitSheet<int>(sheet, wire, read);
  if (!self || !isOpen() || !chosen) co_return;
  chooseContact(contacts.value(*chosen));
}

// Checks the draft, for a meeting also whether its members are free, then creates or updates the
// event. When a step fails the sheet stays open with its input; when the sheet has closed
// meanwhile, no success toast follows.
QCoro::Task<> CreateEventSheet::save() {
  QPointer<CreateEventSheet> self(this);
  if (const auto error = draft_.saveError()) {
    Toast::error(translate(*error));
    co_return;
  }
  // A local pointer, because after an await the sheet may be gone, and controller_ with it, while
  // the saving flag still has to be reset.
  QPointer<CalendarController> controller = controller_;
  if (!controller) co_return;
  if (draft_.type == CalendarEventType::meeting) {
    const std::optional<qint64> editedId = draft_.existing ? CalendarService::storedId(*draft_.existing) : std::nullopt;
    controller->saving.set(true);
    // Times and members are copied out of the draft, so the check does not depend on a sheet that
    // may be deleted while it runs.
    const DateTime start = DateTime::fromQDateTime(draft_.startDateTime());
    const DateTime end = DateTime::fromQDateTime(draft_.endDateTime());
    const QList<TeamChatUserModel> members = draft_.members;
    const bool free = co_await controller->ensureMeetingMembersAvailable(start, end, members, editedId);
    // Reset before the other checks: returning first, for busy members or a closed sheet, would
    // leave the flag set on a controller that lives on.
    if (controller) controller->saving.set(false);
    if (!free || !self || !isOpen() || !controller) co_return;
  }
  const CalendarEventModel event = draft_.toEvent(DateTime::now().microsecondsSinceEpoch());
  // Settled now, as the toast needs it after close.
  const bool creating = !draft_.isEdit();
  const bool saved = creating ? co_await controller->createEvent(event) : co_await controller->saveEvent(event);
  if (!saved || !self || !isOpen()) co_return;
  close();
  Toast::success(translate(creating ? QStringLiteral("eventCreated") : QStringLiteral("eventUpdated")));
}

// Does nothing for a new event, which has nothing stored to delete. If the deletion fails, the
// editor stays open.
QCoro::Task<> CreateEventSheet::confirmDelete() {
  if (!draft_.existing) co_return;
  QPointer<CreateEventSheet> self(this);
  // A copy, since the deletion may still be using it after the sheet and its draft are gone.
  const CalendarEventModel event = *draft_.existing;
  const QString title = translate(QStringLiteral("deleteEvent"));
  const QString text = translate(QStringLiteral("deleteEventConfirm")) + QStringLiteral("\n\n") + event.title;
  const QString confirm = translate(QStringLiteral("delete"));
  const bool yes = co_await confirmCalendarAction(title, text, confirm);
  // The question can stay open while the sheet closes or the controller goes, so both are tested
  // before deleting.
  if (!yes || !self || !isOpen() || !controller_) co_return;
  const bool deleted = co_await controller_->deleteEvent(event);
  if (!deleted || !self || !isOpen()) co_return;
  close();
  Toast::success(translate(QStringLiteral("eventDeleted")));
}

}  // namespace tolvane

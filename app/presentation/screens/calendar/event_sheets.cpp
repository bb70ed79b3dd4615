#include "presentation/screens/calendar/event_sheets.h"

#include "core/extensions/on_datetime.h"
#include "core/locales/translate.h"
#include "models/role_permissions.h"
#include "presentation/screens/calendar/calendar_controller.h"
#include "presentation/screens/calendar/calendar_dialogs.h"
#include "presentation/screens/calendar/calendar_layout.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/flow_layout.h"
#include "presentation/widgets/primary_button.h"
#include "presentation/widgets/shimmering_loader.h"
#include "presentation/widgets/toast.h"
#include "services/calendar/calendar_service.h"

#include <QCheckBox>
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

QPointer<CreateEventSheet>& openEditor() {
  static QPointer<CreateEventSheet> editor;
  return editor;
}

OverlayOptions sheetOptions() { return bottomSheetOptions(640); }

// The calendar's sheets write their texts white.
SheetLook calendarSheetLook() { return {.contentRules = QStringLiteral("QLabel { color: white; }")}; }

QWidget* sheetFrame(const QString& name) { return new SheetFrame(name, calendarSheetLook()); }

QWidget* grabHandle(QWidget* parent) {
  auto* handle = new QWidget(parent);
  handle->setAttribute(Qt::WA_StyledBackground);
  handle->setFixedSize(36, 4);
  handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                            .arg(palette::withOpacity(palette::muted(), 0.6).name(QColor::HexArgb)));
  return handle;
}

QLabel* typeBadge(CalendarEventType type, QWidget* parent) {
  auto* badge = new QLabel(parent);
  badge->setFixedSize(36, 36);
  badge->setAlignment(Qt::AlignCenter);
  const QColor colour = calendar::typeColour(type);
  badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                           .arg(palette::withOpacity(colour, 0.2).name(QColor::HexArgb)));
  badge->setPixmap(icons::pixmap(calendar::typeIcon(type), 20, colour, parent->devicePixelRatioF()));
  return badge;
}

QString fieldStyle() {
  return QStringLiteral("background: %1; color: white; border: 1px solid %2; border-radius: 12px; padding: 8px 12px;")
      .arg(palette::surface().name(), palette::withOpacity(palette::white(), 0.08).name(QColor::HexArgb));
}

QLabel* caption(const QString& key, QWidget* parent) {
  auto* label = new QLabel(translate(key), parent);
  label->setFont(themeFont(12, 500));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  return label;
}

// A read-only field that reacts to a tap: its caption above and its value on a field face.
QPushButton* tappableField(const QString& key, char32_t icon, QWidget* parent, QVBoxLayout* into) {
  auto* box = new QVBoxLayout;
  box->setSpacing(4);
  box->addWidget(caption(key, parent));
  auto* field = new QPushButton(parent);
  field->setObjectName(QStringLiteral("CalendarField_") + key);
  field->setAccessibleName(translate(key));
  field->setCursor(Qt::PointingHandCursor);
  field->setIcon(icons::icon(icon, palette::muted(), 18));
  field->setStyleSheet(QStringLiteral("QPushButton { %1 text-align: left; }").arg(fieldStyle()));
  box->addWidget(field);
  into->addLayout(box);
  return field;
}

// A scroll area that asks for all of its content: the sheet grows with its form into the free height of
// the window and scrolls only beyond its own limit.
// A scroll area keeps the layout changes of its content to itself: a form that grows later (a row of member
// chips, a contact field once the contacts have loaded) must still grow the sheet.
class EventFormScroll : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override {
    if (!widget()) return QScrollArea::sizeHint();
    const int frame = 2 * frameWidth();
    return widget()->sizeHint() + QSize(frame, frame);
  }
  void takeForm(QWidget* form) {
    setWidget(form);
    form->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
  }
};

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();  // gone at once, though deleted only when the event loop next runs
      w->deleteLater();
    }
    if (QLayout* inner = item->layout()) clearLayout(inner);
    delete item;
  }
}

template <typename T>
QCoro::Task<std::optional<T>> awaitSheet(QWidget* sheet, const std::function<void(std::shared_ptr<OverlayHandle>)>& wire,
                                         const std::function<std::optional<T>(const QVariant&)>& read) {
  Overlay* overlay = Overlay::main();
  if (!overlay) {
    delete sheet;
    co_return std::nullopt;
  }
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
  column->addWidget(grabHandle(sheet), 0, Qt::AlignHCenter);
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
    QLabel* badge = typeBadge(type, tile);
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
    if (!result.isValid()) return std::nullopt;
    return static_cast<CalendarEventType>(result.toInt());
  };
  const std::optional<CalendarEventType> chosen = co_await awaitSheet<CalendarEventType>(sheet, wire, read);
  co_return chosen;
}

CreateEventSheet::CreateEventSheet(CalendarController* controller, const QDateTime& start, const QDateTime& end,
                                   CalendarEventType type, const std::optional<CalendarEventModel>& existing,
                                   QWidget* parent)
    : SheetFrame(QStringLiteral("CreateEventSheet"), calendarSheetLook(), parent),
      controller_(controller),
      draft_(type, start, end, existing),
      readOnly_(existing && !userHasPermission(QStringLiteral("calendarevent.update"))) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 10, 20, 16);
  outer->setSpacing(12);
  outer->addWidget(grabHandle(this), 0, Qt::AlignHCenter);

  auto* header = new QHBoxLayout;
  header->addWidget(typeBadge(type, this));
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

  auto* scroll = new EventFormScroll(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  form_ = new QWidget;
  form_->setObjectName(QStringLiteral("CreateEventForm"));
  auto* column = new QVBoxLayout(form_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(caption(QStringLiteral("taskName"), form_));
  name_ = new QLineEdit(draft_.name, form_);
  name_->setObjectName(QStringLiteral("CreateEventName"));
  name_->setAccessibleName(translate(QStringLiteral("taskName")));
  name_->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(fieldStyle()));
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
  column->addWidget(caption(QStringLiteral("description"), form_));
  description_ = new QPlainTextEdit(draft_.description, form_);
  description_->setObjectName(QStringLiteral("CreateEventDescription"));
  description_->setAccessibleName(translate(QStringLiteral("description")));
  description_->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(fieldStyle()));
  description_->setFixedHeight(QFontMetrics(description_->font()).lineSpacing() * 3 + 24);
  connect(description_, &QPlainTextEdit::textChanged, this, [this] { draft_.description = description_->toPlainText(); });
  column->addWidget(description_);

  date_ = tappableField(QStringLiteral("date"), icons::calendarMonth, form_, column);
  connect(date_, &QPushButton::clicked, this, [this] { pickDate(); });
  auto* times = new QHBoxLayout;
  auto* startColumn = new QVBoxLayout;
  start_ = tappableField(type == CalendarEventType::callback ? QStringLiteral("callTime") : QStringLiteral("startTime"),
                         icons::calendarMonth, form_, startColumn);
  connect(start_, &QPushButton::clicked, this, [this] { pickStartTime(); });
  times->addLayout(startColumn, 1);
  if (type != CalendarEventType::callback) {
    auto* endColumn = new QVBoxLayout;
    end_ = tappableField(QStringLiteral("endTime"), icons::calendarMonth, form_, endColumn);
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
    watch(&controller_->contacts, this, [this] { renderContact(); });
    watch(&controller_->loadingContacts, this, [this] { renderContact(); }, true);
  }
  if (type == CalendarEventType::meeting) {
    column->addWidget(caption(QStringLiteral("addMembers"), form_));
    chips_ = new QWidget(form_);
    chips_->setObjectName(QStringLiteral("CreateEventMemberChips"));
    new FlowLayout(chips_, 6);
    column->addWidget(chips_);
    search_ = new QLineEdit(form_);
    search_->setObjectName(QStringLiteral("CreateEventMemberSearch"));
    search_->setPlaceholderText(translate(QStringLiteral("Type here to search ...")));
    search_->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(fieldStyle()));
    connect(search_, &QLineEdit::textChanged, this, [this] { renderMembers(); });
    column->addWidget(search_);
    membersBox_ = new QWidget(form_);
    membersBox_->setObjectName(QStringLiteral("CreateEventMembers"));
    new QVBoxLayout(membersBox_);
    membersBox_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(membersBox_);
    watch(&controller_->colleagues, this, [this] { renderMembers(); });
    watch(&controller_->loadingColleagues, this, [this] { renderMembers(); }, true);
  }
  column->addStretch(1);
  scroll->takeForm(form_);
  outer->addWidget(scroll, 1);
  // Input is ignored, not hidden, when the user may only look.
  if (readOnly_) form_->setEnabled(false);

  footer_ = new QWidget(this);
  footer_->setObjectName(QStringLiteral("CreateEventFooter"));
  new QHBoxLayout(footer_);
  footer_->layout()->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(footer_);
  watch(&controller_->saving, this, [this] { renderFooter(); }, true);
  connect(controller_, &QObject::destroyed, this, &CreateEventSheet::close);
}

QString CreateEventSheet::title() const {
  const QString name = calendarEventTypeName(draft_.type);
  const QString capitalised = name.left(1).toUpper() + name.mid(1);
  if (readOnly_) return translate(name);
  if (!draft_.isEdit()) return translate(QStringLiteral("create") + capitalised);
  return translate(QStringLiteral("edit") + capitalised);
}

QCoro::Task<> CreateEventSheet::show(CalendarController* controller, QDateTime start, QDateTime end,
                                     CalendarEventType type, std::optional<CalendarEventModel> existing) {
  Overlay* overlay = Overlay::main();
  if (!overlay || !controller) co_return;
  auto* sheet = new CreateEventSheet(controller, start, end, type, existing);
  OverlayOptions options = sheetOptions();
  sheet->handle_ = overlay->insert(sheet, options);
  // Sized to its content, at most 92 % of the window, scrolling inside beyond that.
  if (QWidget* host = sheet->parentWidget()) sheet->setMaximumHeight(int(host->height() * 0.92));
  overlay->relayout();
  openEditor() = sheet;
  if (!sheet->draft_.isEdit()) sheet->name_->setFocus();
  const Completion closed = sheet->handle_.closed();
  co_await closed;
}

CreateEventSheet* CreateEventSheet::current() { return openEditor().data(); }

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

void CreateEventSheet::renderContact() {
  if (!controller_) return;
  QLayout* box = contactBox_->layout();
  clearLayout(box);
  const QList<ContactModel>& contacts = controller_->contacts.value();
  if (controller_->loadingContacts() && contacts.isEmpty()) {
    auto* shimmer = new ShimmeringLoader(0, 12, QColor(), contactBox_);
    shimmer->setFixedHeight(48);
    box->addWidget(shimmer);
  } else if (!contacts.isEmpty()) {
    auto* inner = new QVBoxLayout;
    QPushButton* field = tappableField(QStringLiteral("callbackContact"), icons::person, contactBox_, inner);
    field->setText(draft_.contact ? draft_.contact->name + QStringLiteral("  \u00b7  ") + draft_.contact->phoneNumber
                                  : translate(QStringLiteral("selectContact")));
    connect(field, &QPushButton::clicked, this, [this] { pickContact(); });
    static_cast<QVBoxLayout*>(box)->addLayout(inner);
  } else {
    box->addWidget(new QLabel(translate(QStringLiteral("No contacts available")), contactBox_));
  }
}

void CreateEventSheet::renderMembers() {
  if (!controller_) return;
  QLayout* chips = chips_->layout();
  clearLayout(chips);
  const QList<TeamChatUserModel>& colleagues = controller_->colleagues.value();
  chips_->setVisible(!draft_.members.isEmpty());
  for (const TeamChatUserModel& member : draft_.members) {
    // A stored event names its members by their e-mail only; the organisation's record gives the name.
    QString name = member.name;
    for (const TeamChatUserModel& colleague : colleagues)
      if (colleague.id == member.id && !colleague.name.isEmpty()) name = colleague.name;
    auto* chip = new QPushButton(name + QStringLiteral("  \u2715"), chips_);
    chip->setObjectName(QStringLiteral("CreateEventMemberChip"));
    chip->setAccessibleName(name);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 12px; padding: 4px 10px; border: none; }")
                            .arg(palette::withOpacity(calendar::typeColour(draft_.type), 0.35).name(QColor::HexArgb)));
    connect(chip, &QPushButton::clicked, this, [this, member] { toggleMember(member); });
    chips->addWidget(chip);
  }

  QLayout* box = membersBox_->layout();
  clearLayout(box);
  if (controller_->loadingColleagues() && colleagues.isEmpty()) {
    auto* shimmer = new ShimmeringLoader(0, 12, QColor(), membersBox_);
    shimmer->setFixedHeight(120);
    box->addWidget(shimmer);
    return;
  }
  const QList<TeamChatUserModel> shown = filterMembers(colleagues, search_->text());
  if (shown.isEmpty()) {
    box->addWidget(new QLabel(translate(QStringLiteral("noMembersAvailable")), membersBox_));
    return;
  }
  auto* scroll = new QScrollArea(membersBox_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMaximumHeight(180);
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("CreateEventMemberList"));
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  for (const TeamChatUserModel& colleague : shown) {
    auto* tile = new QCheckBox(colleague.email && !colleague.email->isEmpty()
                                   ? colleague.name + QStringLiteral("\n") + *colleague.email
                                   : colleague.name,
                               list);
    tile->setObjectName(QStringLiteral("CreateEventMemberTile"));
    tile->setProperty("userId", colleague.id);
    tile->setChecked(draft_.hasMember(colleague.id));
    tile->setStyleSheet(QStringLiteral("QCheckBox { color: white; padding: 4px; }"));
    connect(tile, &QCheckBox::clicked, this, [this, colleague] { toggleMember(colleague); });
    rows->addWidget(tile);
  }
  scroll->setWidget(list);
  box->addWidget(scroll);
}

void CreateEventSheet::toggleMember(const TeamChatUserModel& colleague) {
  draft_.toggleMember(colleague);
  // Rebuilt after the tap that asked for it has finished with its tile.
  QMetaObject::invokeMethod(this, &CreateEventSheet::renderMembers, Qt::QueuedConnection);
}

void CreateEventSheet::chooseContact(const ContactModel& contact) {
  draft_.contact = contact;
  renderContact();
}

void CreateEventSheet::renderFooter() {
  if (!controller_) return;
  auto* row = static_cast<QHBoxLayout*>(footer_->layout());
  clearLayout(row);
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
  QPointer<CreateEventSheet> self(this);
  const QDate today = DateTime::now().toQDateTime().date();
  const auto chosen = co_await pickCalendarDate(draft_.date, std::min(draft_.date, today), QDate(2100, 1, 1));
  if (!self || !isOpen() || !chosen) co_return;
  draft_.pickDate(*chosen);
  renderTimes();
}

QCoro::Task<> CreateEventSheet::pickStartTime() {
  QPointer<CreateEventSheet> self(this);
  const auto chosen = co_await pickCalendarTime(draft_.startTime);
  if (!self || !isOpen() || !chosen) co_return;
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

QCoro::Task<> CreateEventSheet::pickContact() {
  if (!controller_) co_return;
  const QList<ContactModel> contacts = controller_->contacts.value();
  if (contacts.isEmpty()) co_return;
  QPointer<CreateEventSheet> self(this);
  QWidget* sheet = sheetFrame(QStringLiteral("CalendarContactList"));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(16, 10, 16, 16);
  column->addWidget(grabHandle(sheet), 0, Qt::AlignHCenter);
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

QCoro::Task<> CreateEventSheet::save() {
  QPointer<CreateEventSheet> self(this);
  if (const auto error = draft_.saveError()) {
    Toast::error(translate(*error));
    co_return;
  }
  QPointer<CalendarController> controller = controller_;
  if (!controller) co_return;
  if (draft_.type == CalendarEventType::meeting) {
    const std::optional<qint64> editedId = draft_.existing ? CalendarService::storedId(*draft_.existing) : std::nullopt;
    controller->saving.set(true);
    const DateTime start = DateTime::fromQDateTime(draft_.startDateTime());
    const DateTime end = DateTime::fromQDateTime(draft_.endDateTime());
    const QList<TeamChatUserModel> members = draft_.members;
    const bool free = co_await controller->ensureMeetingMembersAvailable(start, end, members, editedId);
    if (controller) controller->saving.set(false);
    if (!free || !self || !isOpen() || !controller) co_return;
  }
  const CalendarEventModel event = draft_.toEvent(DateTime::now().microsecondsSinceEpoch());
  const bool creating = !draft_.isEdit();
  const bool saved = creating ? co_await controller->createEvent(event) : co_await controller->saveEvent(event);
  if (!saved || !self || !isOpen()) co_return;
  close();
  Toast::success(translate(creating ? QStringLiteral("eventCreated") : QStringLiteral("eventUpdated")));
}

QCoro::Task<> CreateEventSheet::confirmDelete() {
  if (!draft_.existing) co_return;
  QPointer<CreateEventSheet> self(this);
  const CalendarEventModel event = *draft_.existing;
  const QString title = translate(QStringLiteral("deleteEvent"));
  const QString text = translate(QStringLiteral("deleteEventConfirm")) + QStringLiteral("\n\n") + event.title;
  const QString confirm = translate(QStringLiteral("delete"));
  const bool yes = co_await confirmCalendarAction(title, text, confirm);
  if (!yes || !self || !isOpen() || !controller_) co_return;
  const bool deleted = co_await controller_->deleteEvent(event);
  if (!deleted || !self || !isOpen()) co_return;
  close();
  Toast::success(translate(QStringLiteral("eventDeleted")));
}

}  // namespace tolvane

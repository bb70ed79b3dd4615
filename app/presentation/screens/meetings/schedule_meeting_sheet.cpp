/*
 * Shows the form for scheduling a meeting as a bottom sheet and hands the finished request to a
 * callback supplied by the caller. The inputs write straight into form_, which also holds the
 * rules, and the render methods redraw the date, the colleague list and the chips from it. show()
 * creates the sheet, inserts it into the overlay and waits until it closes. submit() checks the
 * form and awaits the callback; success closes the sheet, while a failure leaves the entries in
 * place for another try.
 */
#include "presentation/screens/meetings/schedule_meeting_sheet.h"

#include "core/clock.h"
#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/screens/calendar/calendar_dialogs.h"
#include "presentation/screens/meetings/meetings_widgets.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/primary_button.h"
#include "presentation/widgets/toast.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// Remembers the sheet that show() created last without owning it. The QPointer turns null when the
// sheet is destroyed, so current() then returns null instead of a dangling pointer.
QPointer<ScheduleMeetingSheet>& openSheet() {
  static QPointer<ScheduleMeetingSheet> sheet;
  return sheet;
}

// Returns bare declarations without a selector. Callers wrap them in a rule for their own widget
// type and may add more, as the date button does.
QString fieldStyle() {
  return QStringLiteral("background: %1; color: white; border: 1px solid %2; border-radius: 12px; padding: 8px 12px;")
      .arg(palette::surface().name(), palette::withOpacity(palette::white(), 0.08).name(QColor::HexArgb));
}

QLabel* caption(const char* key, QWidget* parent, int size = 12, int weight = 500) {
  auto* label = new QLabel(textOf(key), parent);
  label->setFont(themeFont(size, weight));
  label->setWordWrap(true);
  // Headings of weight 700 get no colour of their own and are left to the sheet's white QLabel
  // rule; lighter captions are dimmed.
  if (weight < 700) label->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  return label;
}

QLineEdit* field(const QString& name, QWidget* parent) {
  auto* f = new QLineEdit(parent);
  f->setObjectName(name);
  f->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(fieldStyle()));
  return f;
}

// The cross is part of the button's text, so a click anywhere on the chip counts, not just one on
// the cross.
QPushButton* chip(const QString& text, const QColor& fill, QWidget* parent) {
  auto* c = new QPushButton(text + QStringLiteral("  \u2715"), parent);
  c->setCursor(Qt::PointingHandCursor);
  c->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 12px; padding: 4px 10px; }")
                       .arg(fill.name(QColor::HexArgb)));
  return c;
}

}  // namespace

ScheduleMeetingSheet* ScheduleMeetingSheet::current() { return openSheet(); }

// The form starts from the current time, which puts the proposed meeting an hour ahead. Every
// input is connected to form_, so nothing has to be collected from the title, passcode, limit or
// switches on submission.
ScheduleMeetingSheet::ScheduleMeetingSheet(QList<TeamChatUserModel> colleagues, Submit onSubmit, QWidget* parent)
    : SheetFrame(QStringLiteral("ScheduleMeetingSheet"), {.contentRules = QStringLiteral("QLabel, QCheckBox { color: white; }")},
                 parent),
      form_(std::move(colleagues), DateTime::now().toQDateTime()),
      submit_(std::move(onSubmit)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 12, 20, 16);
  outer->setSpacing(10);
  auto* header = new QHBoxLayout;
  header->addWidget(caption("scheduleMeeting", this, 17, 700), 1);
  auto* closeButton = new QPushButton(this);
  closeButton->setObjectName(QStringLiteral("ScheduleMeetingClose"));
  closeButton->setFlat(true);
  closeButton->setCursor(Qt::PointingHandCursor);
  closeButton->setIcon(icons::icon(icons::close, palette::muted(), 20));
  connect(closeButton, &QPushButton::clicked, this, &ScheduleMeetingSheet::close);
  header->addWidget(closeButton);
  outer->addLayout(header);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 8, 0);
  column->setSpacing(6);
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);

  column->addWidget(caption("basic", body, 14, 700));
  column->addWidget(caption("meetingTitle", body));
  title_ = field(QStringLiteral("ScheduleMeetingTitle"), body);
  connect(title_, &QLineEdit::textChanged, this, [this](const QString& t) { form_.title = t; });
  column->addWidget(title_);
  column->addWidget(caption("dateAndTime", body));
  when_ = new QPushButton(body);
  when_->setObjectName(QStringLiteral("ScheduleMeetingWhen"));
  when_->setCursor(Qt::PointingHandCursor);
  when_->setIcon(icons::icon(icons::calendarMonth, palette::muted(), 18));
  when_->setStyleSheet(QStringLiteral("QPushButton { %1 text-align: left; }").arg(fieldStyle()));
  connect(when_, &QPushButton::clicked, this, [this] { pickDateTime(); });
  column->addWidget(when_);
  column->addWidget(caption("passcodeOptional", body));
  passcode_ = field(QStringLiteral("ScheduleMeetingPasscode"), body);
  connect(passcode_, &QLineEdit::textChanged, this, [this](const QString& t) { form_.passcode = t; });
  column->addWidget(passcode_);
  column->addWidget(caption("maxParticipants", body));
  max_ = field(QStringLiteral("ScheduleMeetingMax"), body);
  // Allows digits or nothing, without a limit on size. An empty field counts as 50 in
  // participantLimit, and submission refuses 0 and 1.
  max_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), max_));
  // Filled before the signal is connected, so showing the default does not write it back into the
  // form.
  max_->setText(form_.maxParticipants);
  connect(max_, &QLineEdit::textChanged, this, [this](const QString& t) { form_.maxParticipants = t; });
  column->addWidget(max_);

  column->addWidget(caption("meetingSettings", body, 14, 700));
  // Each entry pairs a text key with a pointer to the form's flag, so one loop can build and
  // connect all the boxes. The key also ends the box's object name, so changing it changes both.
  const std::pair<const char*, bool ScheduleMeetingForm::*> switches[] = {
      {"waitingRoom", &ScheduleMeetingForm::waitingRoom},
      {"allowGuests", &ScheduleMeetingForm::allowGuests},
      {"allowScreenShare", &ScheduleMeetingForm::allowScreenShare},
      {"muteOnEntry", &ScheduleMeetingForm::muteOnEntry}};
  for (const auto& [key, member] : switches) {
    auto* box = new QCheckBox(textOf(key), body);
    box->setObjectName(QStringLiteral("ScheduleMeetingSwitch_") + QLatin1String(key));
    box->setProperty("switch", true);
    box->setChecked(form_.*member);
    // The capture copies the member pointer under a new name, since a structured binding could not
    // be captured directly before C++20.
    connect(box, &QCheckBox::toggled, this, [this, m = member](bool on) { form_.*m = on; });
    column->addWidget(box);
  }

  column->addWidget(caption("invitesOptional", body, 14, 700));
  column->addWidget(caption("invitesHelp", body));
  column->addWidget(caption("organizationUsers", body));
  search_ = field(QStringLiteral("ScheduleMeetingUserSearch"), body);
  search_->setPlaceholderText(textOf("Select Users"));
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) {
    form_.colleagueSearch = t;
    renderColleagues();
  });
  column->addWidget(search_);
  colleagueChips_ = new QWidget(body);
  // The layout installs itself on the widget passed in; renderChips gets it back through layout().
  new meetings_ui::FlowLayout(colleagueChips_);
  column->addWidget(colleagueChips_);
  auto* listScroll = new QScrollArea(body);
  // A fixed height with its own scrolling keeps a long colleague list from pushing the address
  // field far down the form.
  listScroll->setFixedHeight(180);
  listScroll->setWidgetResizable(true);
  listScroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("ScheduleMeetingUsers"));
  colleagueList_ = new QVBoxLayout(list);
  colleagueList_->setContentsMargins(0, 0, 0, 0);
  listScroll->setWidget(list);
  column->addWidget(listScroll);

  column->addWidget(caption("emailAddressesOptional", body));
  email_ = field(QStringLiteral("ScheduleMeetingEmail"), body);
  email_->setPlaceholderText(textOf("emailChipHint"));
  connect(email_, &QLineEdit::returnPressed, this, &ScheduleMeetingSheet::addTypedAddress);
  // Lets eventFilter see when the field loses focus.
  email_->installEventFilter(this);
  column->addWidget(email_);
  column->addWidget(caption("emailChipHelp", body));
  addressChips_ = new QWidget(body);
  new meetings_ui::FlowLayout(addressChips_);
  column->addWidget(addressChips_);
  column->addStretch(1);

  scheduleButton_ = new PrimaryButton(textOf("schedule"), this);
  scheduleButton_->setObjectName(QStringLiteral("ScheduleMeetingSubmit"));
  connect(scheduleButton_, &QAbstractButton::clicked, this, [this] { submit(); });
  outer->addWidget(scheduleButton_);

  // The date button, colleague list and chips are still blank at this point and get their first
  // content from form_.
  renderDateTime();
  renderColleagues();
  renderChips();
}

// Without a main overlay this returns at once and no sheet is created. Otherwise the task finishes
// when the sheet has closed, whether or not a meeting was scheduled.
QCoro::Task<> ScheduleMeetingSheet::show(QList<TeamChatUserModel> colleagues, Submit submit) {
  Overlay* overlay = Overlay::main();
  if (!overlay) co_return;
  auto* sheet = new ScheduleMeetingSheet(std::move(colleagues), std::move(submit));
  openSheet() = sheet;
  // close() works through this handle, so it has to be stored on the sheet.
  sheet->handle_ = overlay->insert(sheet, bottomSheetOptions(720));
  // The completion is kept in a local, so that waiting on it does not reach through the sheet,
  // which may be gone when the coroutine resumes.
  const Completion closed = sheet->handle_.closed();
  co_await closed;
}

void ScheduleMeetingSheet::close() { handle_.close(); }

QSize ScheduleMeetingSheet::sizeHint() const {
  // Most of the window's height, whatever the form holds: the form scrolls inside.
  const QWidget* host = parentWidget();
  // A parent 1000 pixels high gives 920. Without a parent the ordinary height hint is used.
  return {QWidget::sizeHint().width(), host ? static_cast<int>(host->height() * 0.92) : QWidget::sizeHint().height()};
}

bool ScheduleMeetingSheet::eventFilter(QObject* watched, QEvent* event) {
  // Leaving the address field adds what it holds, as Enter does.
  if (watched == email_ && event->type() == QEvent::FocusOut) addTypedAddress();
  // The event is passed on and not consumed, so the field still handles its own loss of focus.
  return QWidget::eventFilter(watched, event);
}

// Runs on Enter and on loss of focus, and the form decides the outcome. A refused address stays in
// the field so that it can be corrected, while one that was added or already listed is cleared.
void ScheduleMeetingSheet::addTypedAddress() {
  const QString typed = email_->text();
  switch (form_.addOutsideAddress(typed)) {
    // Typical when focus leaves a field that Enter has just emptied.
    case ScheduleMeetingForm::AddResult::Ignored:
      return;
    case ScheduleMeetingForm::AddResult::Invalid:
      Toast::error(textOf("Something went wrong"), typed.trimmed().toLower());
      return;
    case ScheduleMeetingForm::AddResult::Added:
      renderChips();
      [[fallthrough]];
    case ScheduleMeetingForm::AddResult::AlreadyThere:
      email_->clear();
  }
}

void ScheduleMeetingSheet::renderDateTime() { when_->setText(form_.dateTimeLabel()); }

// Rebuilds the list from the current search. Ticks come from form_.selected, so a colleague hidden
// by a search is still ticked when shown again.
void ScheduleMeetingSheet::renderColleagues() {
  meetings_ui::clearLayout(colleagueList_);
  const QList<TeamChatUserModel> shown = form_.filteredColleagues();
  QWidget* list = colleagueList_->parentWidget();
  if (shown.isEmpty()) colleagueList_->addWidget(caption("Select Users", list));
  for (const TeamChatUserModel& c : shown) {
    const QString email = c.email.value_or(QString());
    auto* box = new QCheckBox(email.isEmpty() ? c.name : c.name + QStringLiteral("\n") + email, list);
    box->setObjectName(QStringLiteral("ScheduleMeetingUser_%1").arg(c.id));
    box->setStyleSheet(QStringLiteral("color: white;"));
    // Must come before the connection below: setChecked emits toggled, and the handler flips the
    // selection, so drawing a ticked box would otherwise unselect its colleague.
    box->setChecked(form_.selected.contains(c.id));
    connect(box, &QCheckBox::toggled, this, [this, id = c.id] {
      // The box already shows its new state, so only the chips need redrawing.
      form_.toggle(id);
      renderChips();
    });
    colleagueList_->addWidget(box);
  }
  colleagueList_->addStretch(1);
}

void ScheduleMeetingSheet::renderChips() {
  QLayout* people = colleagueChips_->layout();
  meetings_ui::clearLayout(people);
  int i = 0;
  // Walks the colleague list and not the selected set, because a QSet has no stable order and the
  // chips would jump about.
  for (const TeamChatUserModel& c : form_.colleagues()) {
    if (!form_.selected.contains(c.id)) continue;
    QPushButton* p = chip(c.name, palette::raisedSurface(), colleagueChips_);
    p->setObjectName(QStringLiteral("ScheduleMeetingUserChip_%1").arg(c.id));
    connect(p, &QPushButton::clicked, this, [this, id = c.id] {
      // The form is changed first, since both renders read it. The colleague list is rebuilt too,
      // or the box of the removed colleague would stay ticked.
      form_.selected.remove(id);
      renderChips();
      renderColleagues();
    });
    people->addWidget(p);
    ++i;
  }
  // An empty chip row is hidden so that it takes no space in the column.
  colleagueChips_->setVisible(i > 0);
  QLayout* addresses = addressChips_->layout();
  meetings_ui::clearLayout(addresses);
  for (int a = 0; a < form_.outsideAddresses.size(); ++a) {
    const QString address = form_.outsideAddresses.at(a);
    QPushButton* p = chip(address, palette::withOpacity(palette::accent(), 0.25), addressChips_);
    p->setObjectName(QStringLiteral("ScheduleMeetingAddressChip"));
    connect(p, &QPushButton::clicked, this, [this, address] {
      // Removes by value; addOutsideAddress keeps the addresses unique, so this takes out a single
      // entry.
      form_.outsideAddresses.removeAll(address);
      renderChips();
    });
    addresses->addWidget(p);
  }
  addressChips_->setVisible(!form_.outsideAddresses.isEmpty());
}

QCoro::Task<> ScheduleMeetingSheet::pickDateTime() {
  // The sheet can be closed and destroyed while a picker is open. After each wait this pointer is
  // tested before any member is touched.
  QPointer<ScheduleMeetingSheet> self(this);
  const QDateTime now = DateTime::now().toQDateTime().toLocalTime();
  // A stored date that has passed is replaced by today as the picker's starting point.
  const QDate initial = form_.date < now.date() ? now.date() : form_.date;
  const std::optional<QDate> day = co_await pickCalendarDate(initial, now.addSecs(-24 * 3600).date(), QDate(2100, 1, 1));
  if (!self || !day) co_return;
  const std::optional<QTime> time = co_await pickCalendarTime(form_.time);
  if (!self) co_return;
  // Nothing is stored until both pickers are done. Cancelling the date changes nothing, while
  // cancelling the time still takes the new day and keeps the old time.
  form_.date = *day;
  if (time) form_.time = *time;
  renderDateTime();
}

QCoro::Task<> ScheduleMeetingSheet::submit() {
  // The flag is set before the coroutine first waits, so a second click during a running request
  // ends here.
  if (submitting_) co_return;
  const auto checked = form_.submission(DateTime::now().toQDateTime().toLocalTime());
  if (const QString* refusal = std::get_if<QString>(&checked)) {
    Toast::error(textOf("couldNotScheduleMeeting"), translate(*refusal));
    co_return;
  }
  if (!email_->text().trimmed().isEmpty()) addTypedAddress();
  // The address just added belongs in the request too.
  MeetingScheduleRequest request = std::get<MeetingScheduleRequest>(checked);
  // The checked request was built before the pending address was added, so its invitations are
  // replaced with a fresh list.
  request.invites = form_.invites();
  QPointer<ScheduleMeetingSheet> self(this);
  submitting_ = true;
  scheduleButton_->setLoading(true);
  const bool scheduled = co_await submit_(request);
  // If the sheet was destroyed during the wait, its members must not be touched and the result is
  // dropped.
  if (!self) co_return;
  // Reset on success and failure alike, so that the button works again if the sheet stays open.
  submitting_ = false;
  scheduleButton_->setLoading(false);
  if (scheduled) close();
}

}  // namespace tolvane

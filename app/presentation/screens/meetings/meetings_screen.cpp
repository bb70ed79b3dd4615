/*
 * Builds the meetings tab once and afterwards redraws only two parts of it, the row of action
 * chips and the list of upcoming meetings. Clicks call the controller, the controller changes its
 * observables, and their changed signals bring renderActions or renderList, which empty their
 * layout and fill it anew. The join strip is kept rather than rebuilt, and its text field and the
 * controller's joinLink follow each other. Most connections from widgets use the controller as
 * context, so they end with it.
 */
#include "presentation/screens/meetings/meetings_screen.h"

#include "core/locales/translate.h"
#include "models/role_permissions.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/screens/meetings/meetings_controller.h"
#include "presentation/screens/meetings/meetings_icons.h"
#include "presentation/screens/meetings/meetings_widgets.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/primary_button.h"
#include "presentation/widgets/pull_to_refresh.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

QLabel* heading(const char* key, QWidget* parent, int size) {
  auto* label = new QLabel(textOf(key), parent);
  label->setFont(themeFont(size, 700));
  label->setStyleSheet(QStringLiteral("color: white;"));
  return label;
}

// While loading, the chip shows an ellipsis in place of its icon and is disabled, so the same
// action can't be pressed again.
QPushButton* actionChip(const QString& name, char32_t icon, const char* key, bool primary, bool active, bool loading,
                        QWidget* parent) {
  auto* chip = new QPushButton(loading ? QStringLiteral("\u2026  ") + textOf(key) : textOf(key), parent);
  chip->setObjectName(name);
  chip->setCursor(Qt::PointingHandCursor);
  if (!loading) chip->setIcon(icons::icon(icon, palette::white(), 18));
  chip->setEnabled(!loading);
  // primary wins over active, so a chip given both gets the full accent colour.
  const QColor fill = primary ? palette::accent()
                      : active ? palette::withOpacity(palette::accent(), 0.8)
                               : QColor(51, 65, 85, 160);
  // HexArgb keeps the opacity, which the default name() would drop: the plain chip's colour (51,
  // 65, 85, 160) becomes #a0334155.
  chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 18px;"
                                     " padding: 8px 14px; font-weight: 600; }")
                          .arg(fill.name(QColor::HexArgb)));
  return chip;
}

}  // namespace

MeetingsScreen::MeetingsScreen(MeetingsController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller) {
  setObjectName(QStringLiteral("MeetingsScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  // Lets the body take the width of the viewport, so the flow layouts inside can wrap their items
  // to it.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  outer->addWidget(scroll_);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(12);
  scroll_->setWidget(body);

  column->addWidget(heading("meetings", body, 22));
  actions_ = new QWidget(body);
  // A layout constructed with a widget installs itself there, so the pointer is not kept;
  // renderActions gets it back through actions_->layout().
  new meetings_ui::FlowLayout(actions_);
  column->addWidget(actions_);

  strip_ = new QWidget(body);
  strip_->setObjectName(QStringLiteral("MeetingsJoinStrip"));
  strip_->setAttribute(Qt::WA_StyledBackground);
  // The selector relies on the object name set above. Changing one without the other would lose
  // the strip's background and rounded corners.
  strip_->setStyleSheet(QStringLiteral("#MeetingsJoinStrip { background: %1; border-radius: 14px; } QLabel { color: %2; }")
                            .arg(palette::surface().name(), palette::muted().name()));
  auto* stripColumn = new QVBoxLayout(strip_);
  stripColumn->addWidget(new QLabel(textOf("joinMeetingSubtitle"), strip_));
  auto* stripRow = new QHBoxLayout;
  link_ = new QLineEdit(strip_);
  link_->setObjectName(QStringLiteral("MeetingsLinkField"));
  link_->setPlaceholderText(textOf("meetingLinkHint"));
  link_->addAction(icons::icon(meetings_icons::link, palette::muted(), 18), QLineEdit::LeadingPosition);
  link_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: white; border: none; border-radius: 10px;"
                                      " padding: 8px 10px; }")
                           .arg(palette::raisedSurface().name()));
  stripRow->addWidget(link_, 1);
  joinButton_ = new PrimaryButton(textOf("join"), strip_);
  joinButton_->setObjectName(QStringLiteral("MeetingsJoinButton"));
  joinButton_->setFixedWidth(110);
  stripRow->addWidget(joinButton_);
  stripColumn->addLayout(stripRow);
  column->addWidget(strip_);

  column->addWidget(heading("scheduledMeetings", body, 16));
  auto* listBox = new QWidget(body);
  list_ = new QVBoxLayout(listBox);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(8);
  column->addWidget(listBox);
  column->addStretch(1);

  MeetingsController* c = &controller;
  connect(link_, &QLineEdit::textChanged, c, [c](const QString& t) { c->joinLink.set(t); });
  // The other half of the link between field and controller: it empties the field once a join has
  // cleared joinLink. The comparison ends the round trip after typing, and it spares the field a
  // setText that would move the cursor to the end.
  connect(&c->joinLink, &ObservableBase::changed, this, [this, c] {
    if (link_->text() != c->joinLink()) link_->setText(c->joinLink());
  });
  connect(link_, &QLineEdit::returnPressed, c, [c] { c->joinMeeting(); });
  connect(joinButton_, &QAbstractButton::clicked, c, [c] { c->joinMeeting(); });
  connect(&c->isJoining, &ObservableBase::changed, this, [this, c] { joinButton_->setLoading(c->isJoining()); });
  connect(&c->focusJoinLinkRequest, &ObservableBase::changed, this, [this] {
    // Put off until the current event is done, because a hidden field can't take the focus and the
    // strip is made visible by the same toggle. With link_ as context the call is dropped if the
    // field is destroyed first.
    QTimer::singleShot(0, link_, [this] { link_->setFocus(); });
  });
  for (ObservableBase* o : std::initializer_list<ObservableBase*>{&c->isStarting, &c->showJoinWithUrl})
    connect(o, &ObservableBase::changed, this, &MeetingsScreen::renderActions);
  // Everything a row or the placeholder depends on has to be in this set. isJoining and
  // joiningMeetingId are both here because isJoiningMeeting reads both, and they change one after
  // the other.
  for (ObservableBase* o : std::initializer_list<ObservableBase*>{&c->isLoadingUpcoming, &c->upcomingMeetings, &c->isJoining,
                                                                  &c->joiningMeetingId, &c->cancellingMeetingId})
    connect(o, &ObservableBase::changed, this, &MeetingsScreen::renderList);
  onPullPastTop(scroll_, [c] { c->loadUpcomingMeetings(); });
  // The controller can outlive the screen, so a link typed on an earlier visit is put back into
  // the new field.
  link_->setText(c->joinLink());
  // The signals only report later changes, so the first drawing is asked for here.
  renderActions();
  renderList();
}

void MeetingsScreen::renderActions() {
  MeetingsController* c = controller_;
  if (!c) return;
  QLayout* row = actions_->layout();
  // The chips are made anew on every call instead of updated, so their label, colour and enabled
  // state come from the controller's values at that moment.
  meetings_ui::clearLayout(row);
  QPushButton* join = actionChip(QStringLiteral("MeetingsJoinWithUrl"), meetings_icons::link, "joinWithUrl", false,
                                 c->showJoinWithUrl(), false, actions_);
  connect(join, &QPushButton::clicked, c, &MeetingsController::toggleJoinWithUrl);
  row->addWidget(join);
  QPushButton* past = actionChip(QStringLiteral("MeetingsPast"), icons::history, "pastMeetings", false, false, false, actions_);
  connect(past, &QPushButton::clicked, c, [c] { c->onPastMeetingsTap(); });
  row->addWidget(past);
  // Scheduling and starting hang on the same permission. It is read at each redraw and not
  // watched, so a changed permission shows with the next redraw.
  if (userHasPermission(QStringLiteral("meeting.create"))) {
    QPushButton* schedule = actionChip(QStringLiteral("MeetingsSchedule"), meetings_icons::eventAdd, "scheduleMeeting",
                                       false, false, false, actions_);
    connect(schedule, &QPushButton::clicked, c, [c] { c->openScheduleSheetReady(); });
    row->addWidget(schedule);
    QPushButton* start = actionChip(QStringLiteral("MeetingsStart"), icons::videocam, "startMeeting", true, false,
                                    c->isStarting(), actions_);
    connect(start, &QPushButton::clicked, c, [c] { c->startMeeting(); });
    row->addWidget(start);
  }
  // The strip is only shown or hidden, so a half-typed link survives closing and reopening it.
  strip_->setVisible(c->showJoinWithUrl());
}

void MeetingsScreen::renderList() {
  MeetingsController* c = controller_;
  if (!c) return;
  meetings_ui::clearLayout(list_);
  QWidget* box = list_->parentWidget();
  // The spinner stands in only while there is nothing to show. During a reload the old rows stay,
  // and the list does not flicker.
  if (c->isLoadingUpcoming() && c->upcomingMeetings.isEmpty()) {
    auto* spinner = new Loader(24, palette::accent(), box);
    spinner->setObjectName(QStringLiteral("MeetingsLoading"));
    list_->addWidget(spinner, 0, Qt::AlignHCenter);
    return;
  }
  // Reached once no load is running, so it also stands for a first load that failed; the
  // controller has shown a toast for that.
  if (c->upcomingMeetings.isEmpty()) {
    list_->addWidget(meetings_ui::emptyBox(textOf("noScheduledMeetings"), QStringLiteral("MeetingsEmpty"), box));
    return;
  }
  for (int i = 0; i < c->upcomingMeetings.size(); ++i) list_->addWidget(meetingRow(i));
}

QWidget* MeetingsScreen::meetingRow(int index) {
  MeetingsController* c = controller_;
  // A copy, which the click handlers below copy again: the list may be replaced before the click,
  // and a reference or index would then point at another meeting or at none.
  const ScheduledMeeting m = c->upcomingMeetings.at(index);
  QWidget* box = list_->parentWidget();
  auto* row = new QWidget(box);
  row->setObjectName(QStringLiteral("MeetingRow"));
  // Stays an invalid QVariant for a meeting without an id, which keeps it apart from an id of 0.
  row->setProperty("meetingId", m.id ? QVariant(*m.id) : QVariant());
  row->setAttribute(Qt::WA_StyledBackground);
  row->setStyleSheet(QStringLiteral("#MeetingRow { background: %1; border-radius: 14px; }").arg(palette::surface().name()));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(14, 10, 8, 10);
  auto* text = new QVBoxLayout;
  // A meeting without a title is shown under the same text that startMeeting gives to an instant
  // one.
  auto* title = new QLabel(m.title.isEmpty() ? textOf("instantMeetingTitle") : m.title, row);
  title->setObjectName(QStringLiteral("MeetingRowTitle"));
  title->setFont(themeFont(14, 600));
  title->setStyleSheet(QStringLiteral("color: white;"));
  text->addWidget(title);
  auto* metaBox = new QWidget(row);
  auto* meta = new meetings_ui::FlowLayout(metaBox);
  meta->addWidget(meetings_ui::pill(m.statusLabel(), metaBox));
  if (!m.displayWhen().isEmpty()) {
    auto* when = new QLabel(m.displayWhen(), metaBox);
    when->setFont(themeFont(11));
    when->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
    meta->addWidget(when);
  }
  text->addWidget(metaBox);
  line->addLayout(text, 1);

  // Either state disables all buttons of this row. The other rows stay enabled, and a join or
  // cancel from them is turned away by the controller's busy().
  const bool joining = c->isJoiningMeeting(m);
  const bool cancelling = c->isCancellingMeeting(m);
  // Both have to hold: the meeting lets this user cancel it, and the user's role includes
  // meeting.delete.
  const bool mayCancel = m.canCancelAs(MeetingsController::signedInUserId()) && userHasPermission(QStringLiteral("meeting.delete"));
  QToolButton* copy =
      meetings_ui::iconButton(meetings_icons::link, textOf("copyMeetingLink"), QStringLiteral("MeetingCopy"), row);
  copy->setEnabled(!joining && !cancelling);
  connect(copy, &QToolButton::clicked, c, [c, m] { c->copyMeetingLink(m); });
  line->addWidget(copy);
  // A meeting that can't be joined gets no button at all rather than a disabled one, and the same
  // goes for cancelling below. The copy button is always there, and a missing link is reported on
  // the click.
  if (m.canJoin()) {
    QToolButton* join =
        meetings_ui::iconButton(icons::videocam, textOf("join"), QStringLiteral("MeetingJoin"), row, true);
    join->setEnabled(!joining && !cancelling);
    // Marks the one row whose join is running; the redraw after joiningMeetingId is cleared makes
    // a fresh button without it.
    if (joining) join->setText(QStringLiteral("\u2026"));
    connect(join, &QToolButton::clicked, c, [c, m] { c->joinScheduledMeeting(m); });
    line->addWidget(join);
  }
  if (mayCancel) {
    QToolButton* cancel =
        meetings_ui::iconButton(icons::close, textOf("cancelMeeting"), QStringLiteral("MeetingCancel"), row, true);
    cancel->setEnabled(!joining && !cancelling);
    connect(cancel, &QToolButton::clicked, c, [c, m] { c->cancelScheduledMeeting(m); });
    line->addWidget(cancel);
  }
  return row;
}

}  // namespace tolvane

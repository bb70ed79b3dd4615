/*
 * Builds the three sheets of the meeting room: chat, participants with the host's tools, and the
 * invite link. They share one look and a set of small widget helpers. Chat and participants
 * receive plain data through setMessages and setState and rebuild their lists from it, while user
 * actions leave through callbacks given at construction. Work that can outlast a sheet, such as an
 * awaited send or copy or a menu living in the overlay, checks a weak pointer before touching the
 * sheet again.
 */
#include "presentation/screens/meeting_room/meeting_sheet_views.h"

#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/screens/meeting_room/meeting_room_icons.h"
#include "presentation/screens/meeting_room/meeting_room_palette.h"
#include "presentation/screens/meeting_room/meeting_stage_layout.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/loading_indicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// The room's sheets stand on its navy, their texts white.
SheetLook roomSheetLook() {
  // The rule sets the default for labels in a sheet; labels that need another colour set it in
  // their own style sheet.
  return {.background = meeting_palette::sheetNavy(), .contentRules = QStringLiteral("QLabel { color: white; }")};
}

QLabel* heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Plain text keeps Qt from detecting markup in the string and rendering it as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setFont(themeFont(17, 700));
  return label;
}

// The scroll area takes ownership of the body, so callers create it without a parent. The body
// follows the width of the view, and the style makes both transparent so that the sheet's
// background shows through.
QScrollArea* scroller(QWidget* body, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroll->setWidget(body);
  return scroll;
}

// A sheet asks for 60 percent of its parent's height: 540 for a parent 900 high. Without a parent,
// window() is the sheet itself, whose own height cannot serve as the measure, so 700 stands in and
// gives 420.
int sheetHeight(const QWidget* sheet) {
  const QWidget* window = sheet->parentWidget() ? sheet->parentWidget() : sheet->window();
  const int available = window && window != sheet ? window->height() : 700;
  return std::min(available, static_cast<int>(available * 0.6));
}

// Font and corner radius follow the diameter: 36 gives a font size of 14 and a radius of 18, which
// makes the square label a circle.
QLabel* avatar(const QString& name, int diameter, QWidget* parent) {
  auto* a = new QLabel(stage_layout::avatarLetter(name), parent);
  a->setTextFormat(Qt::PlainText);
  a->setFixedSize(diameter, diameter);
  a->setAlignment(Qt::AlignCenter);
  a->setFont(themeFont(diameter * 2 / 5, 700));
  a->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: %2px;")
                       .arg(meeting_palette::fillNavy().name())
                       .arg(diameter / 2));
  return a;
}

QLabel* glyph(char32_t icon, const QColor& color, QWidget* parent) {
  auto* l = new QLabel(parent);
  // Drawn for the label's device pixel ratio, so the icon stays sharp on high-density screens.
  l->setPixmap(icons::pixmap(icon, 20, color, l->devicePixelRatioF()));
  return l;
}

// Empties a layout and destroys what it held. takeAt hands over the item but not its widget, so
// the widget is deleted separately; a stretch has neither widget nor layout and goes with its
// item. Deletion is immediate, so the lookups by object name that follow a rebuild find only new
// rows.
void clearList(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) delete w;
    // A nested layout is its own item: deleting the item deletes it.
    if (QLayout* l = item->layout()) clearList(l);
    delete item;
  }
}

QPushButton* admitPill(QWidget* parent) {
  auto* b = new QPushButton(textOf("admit"), parent);
  b->setCursor(Qt::PointingHandCursor);
  b->setFont(themeFont(13, 700));
  b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 14px;"
                                  " padding: 5px 14px; }")
                       .arg(meeting_palette::accentRed().name()));
  return b;
}

}  // namespace

// Chat

MeetingChatSheet::MeetingChatSheet(Send onSend, QWidget* parent)
    : SheetFrame(QStringLiteral("MeetingChatSheet"), roomSheetLook(), parent), send_(std::move(onSend)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 16, 20, 16);
  outer->setSpacing(10);
  outer->addWidget(heading(textOf("meetingChat"), this));
  // Created without a parent because scroller() hands it to the scroll area.
  list_ = new QWidget;
  list_->setObjectName(QStringLiteral("MeetingChatList"));
  column_ = new QVBoxLayout(list_);
  column_->setContentsMargins(0, 0, 6, 0);
  column_->setSpacing(8);
  column_->addStretch(1);
  scroll_ = scroller(list_, this);
  outer->addWidget(scroll_, 1);
  empty_ = new QLabel(textOf("noChatMessagesYet"), this);
  empty_->setObjectName(QStringLiteral("MeetingChatEmpty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  // The list and this text have the same stretch, and setMessages shows just one of them, which
  // then fills the space above the input row.
  outer->addWidget(empty_, 1);

  auto* input = new QHBoxLayout;
  input->setSpacing(8);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("MeetingChatField"));
  field_->setPlaceholderText(textOf("typeAMessage"));
  field_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: white; border: none; border-radius: 18px;"
                                       " padding: 9px 14px; }")
                            .arg(meeting_palette::fillNavy().name()));
  sendButton_ = new QPushButton(this);
  sendButton_->setObjectName(QStringLiteral("MeetingChatSend"));
  sendButton_->setCursor(Qt::PointingHandCursor);
  sendButton_->setFixedSize(40, 40);
  sendButton_->setIcon(icons::icon(meeting_icons::send, palette::white(), 20));
  sendButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 20px; }")
                                 .arg(meeting_palette::accentRed().name()));
  connect(sendButton_, &QPushButton::clicked, this, [this] { send(); });
  connect(field_, &QLineEdit::returnPressed, this, [this] { send(); });
  input->addWidget(field_, 1);
  input->addWidget(sendButton_);
  outer->addLayout(input);
  // Starts in the empty state. It needs the column, the scroll area and the empty text, so it
  // comes after all of them.
  setMessages({});
}

QAbstractButton* MeetingChatSheet::sendButton() const { return sendButton_; }

// The height depends on the parent rather than on the content, so a long chat scrolls instead of
// growing the sheet.
QSize MeetingChatSheet::sizeHint() const { return {QWidget::sizeHint().width(), sheetHeight(this)}; }

void MeetingChatSheet::setMessages(const QList<MeetingChatLine>& messages) {
  // Rebuilt whole: the list holds one meeting's chat, and a keyed update would buy nothing visible.
  clearList(column_);
  // The labels these pointers refer to were deleted with the list, so they must be dropped before
  // shownTexts can run again.
  texts_.clear();
  // The leading stretch was cleared with the rest. It pushes a short chat down to the input field.
  column_->addStretch(1);
  // Bubbles take at most three quarters of the window's width but are never limited below 160: a
  // window 400 wide allows 300, one 200 wide allows 160 instead of 150.
  const int maxWidth = std::max(160, static_cast<int>((window() ? window()->width() : width()) * 0.75));
  for (const MeetingChatLine& m : messages) {
    auto* bubble = new QWidget(list_);
    bubble->setObjectName(QStringLiteral("MeetingChatBubble"));
    bubble->setAttribute(Qt::WA_StyledBackground);
    bubble->setMaximumWidth(maxWidth);
    bubble->setStyleSheet(QStringLiteral("#MeetingChatBubble { background: %1; border-radius: 12px; }")
                              .arg((m.isMine ? meeting_palette::accentRed() : meeting_palette::fillNavy()).name()));
    auto* inner = new QVBoxLayout(bubble);
    inner->setContentsMargins(12, 8, 12, 8);
    inner->setSpacing(2);
    auto* sender = new QLabel(m.senderName, bubble);
    sender->setTextFormat(Qt::PlainText);
    sender->setFont(themeFont(11, 600));
    sender->setStyleSheet(QStringLiteral("color: %1;").arg(palette::blueGrey100().name()));
    auto* text = new QLabel(m.text, bubble);
    text->setObjectName(QStringLiteral("MeetingChatText"));
    // Messages are written by participants, so tags in them must appear as typed.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inner->addWidget(sender);
    inner->addWidget(text);
    texts_ << text;
    auto* line = new QHBoxLayout;
    // The stretch goes before the user's own bubbles, pushing them right, and after other
    // people's, keeping them left.
    if (m.isMine) line->addStretch(1);
    line->addWidget(bubble);
    if (!m.isMine) line->addStretch(1);
    column_->addLayout(line);
  }
  scroll_->setVisible(!messages.isEmpty());
  empty_->setVisible(messages.isEmpty());
}

QStringList MeetingChatSheet::shownTexts() const {
  QStringList shown;
  for (QLabel* t : texts_) shown << t->text();
  return shown;
}

// isHidden reports the text's own flag, so the answer is right even while the sheet itself is not
// on screen; isVisible would then be false in either case.
bool MeetingChatSheet::showsEmptyText() const { return !empty_->isHidden(); }

// Reached from the button and from the Enter key. The sheet may be destroyed while the send is
// awaited, so the text and the callback are copied into the coroutine first, and the field is
// cleared only if the sheet still exists. The text is passed on as typed, even when empty.
QCoro::Task<> MeetingChatSheet::send() {
  const QString text = field_->text();
  QPointer<MeetingChatSheet> self(this);
  Send sender = send_;
  if (sender) co_await sender(text);
  if (self) self->field_->clear();
}

// Participants

MeetingParticipantsSheet::MeetingParticipantsSheet(MeetingParticipantsActions actions, QWidget* parent)
    : SheetFrame(QStringLiteral("MeetingParticipantsSheet"), roomSheetLook(), parent), actions_(std::move(actions)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 16, 20, 16);
  outer->setSpacing(10);
  title_ = heading(QString(), this);
  title_->setObjectName(QStringLiteral("MeetingParticipantsTitle"));
  outer->addWidget(title_);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 6, 0);
  column->setSpacing(10);
  waitingBox_ = new QWidget(body);
  waitingBox_->setObjectName(QStringLiteral("MeetingWaitingSection"));
  waitingBox_->setAttribute(Qt::WA_StyledBackground);
  waitingBox_->setStyleSheet(QStringLiteral("#MeetingWaitingSection { border: 1px solid %1; border-radius: 12px; }")
                                 .arg(meeting_palette::accentRed().name()));
  auto* waitingColumn = new QVBoxLayout(waitingBox_);
  waitingColumn->setContentsMargins(12, 10, 12, 10);
  waitingColumn->setSpacing(6);
  waitingTitle_ = new QLabel(waitingBox_);
  waitingTitle_->setFont(themeFont(13, 700));
  waitingColumn->addWidget(waitingTitle_);
  waitingList_ = new QVBoxLayout;
  waitingList_->setSpacing(6);
  waitingColumn->addLayout(waitingList_);
  column->addWidget(waitingBox_);
  list_ = new QVBoxLayout;
  list_->setSpacing(0);
  column->addLayout(list_);
  column->addStretch(1);
  // The waiting section and the participants share one scroll area, so a long queue moves with the
  // list under it.
  outer->addWidget(scroller(body, this), 1);
  // Gives the title its text and hides the waiting section before the first setState.
  render();
}

QSize MeetingParticipantsSheet::sizeHint() const { return {QWidget::sizeHint().width(), sheetHeight(this)}; }

// The state is kept, not just drawn: openHostMenu later reads the rows from it.
void MeetingParticipantsSheet::setState(const MeetingParticipantsState& state) {
  state_ = state;
  render();
}

QString MeetingParticipantsSheet::titleText() const { return title_->text(); }

bool MeetingParticipantsSheet::showsWaitingSection() const { return !waitingBox_->isHidden(); }

// Rebuilds both lists from state_. Each row stores its identity or sid as a property, and the
// lookup methods below find rows through it, so object names and properties must stay in step with
// them.
void MeetingParticipantsSheet::render() {
  // Closed first, because the menu is anchored to a button in a row that is about to be deleted.
  menu_.close();
  title_->setText(textOf("meetingParticipants") + QStringLiteral(" (") + QString::number(state_.rows.size()) +
                  QLatin1Char(')'));
  clearList(waitingList_);
  // Someone who is not the host does not see the queue, even if the state carries one.
  const bool showWaiting = state_.host && !state_.waiting.isEmpty();
  waitingBox_->setVisible(showWaiting);
  if (showWaiting) {
    waitingTitle_->setText(textOf("waitingToJoin") + QStringLiteral(" (") + QString::number(state_.waiting.size()) +
                           QLatin1Char(')'));
    for (const WaitingParticipant& person : state_.waiting) {
      auto* row = new QWidget(waitingBox_);
      row->setObjectName(QStringLiteral("MeetingWaitingRow"));
      row->setProperty("identity", person.identity());
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(10);
      const QString name = person.displayName();
      line->addWidget(avatar(name, 32, row));
      auto* lines = new QVBoxLayout;
      lines->setSpacing(0);
      auto* nameLabel = new ElidedLabel(name, 1, row);
      nameLabel->setFont(themeFont(13, 600));
      nameLabel->setColor(palette::white());
      auto* sub = new ElidedLabel(textOf("someoneWaiting"), 1, row);
      sub->setFont(themeFont(11, 400));
      sub->setColor(palette::muted());
      lines->addWidget(nameLabel);
      lines->addWidget(sub);
      line->addLayout(lines, 1);
      // The person being admitted gets a spinner in place of the button, so a second click on the
      // same row is impossible. The other waiting rows keep their buttons.
      if (state_.admittingIdentity && *state_.admittingIdentity == person.identity()) {
        auto* spinner = new Loader(22, palette::white(), row);
        spinner->setObjectName(QStringLiteral("MeetingAdmitSpinner"));
        line->addWidget(spinner);
      } else {
        QPushButton* admit = admitPill(row);
        admit->setObjectName(QStringLiteral("MeetingAdmitButton"));
        // The person is captured by value, since the next setState replaces the list this loop
        // runs over.
        connect(admit, &QPushButton::clicked, this, [this, person] {
          if (actions_.admit) actions_.admit(person);
        });
        line->addWidget(admit);
      }
      waitingList_->addWidget(row);
    }
  }

  clearList(list_);
  bool first = true;
  for (const MeetingParticipantRow& r : state_.rows) {
    // Dividers go between rows only: three participants get two.
    if (!first) {
      auto* divider = new QWidget;
      divider->setFixedHeight(1);
      divider->setAttribute(Qt::WA_StyledBackground);
      // The name needs the alpha form, because the plain colour name drops the opacity and would
      // give a solid white line.
      divider->setStyleSheet(QStringLiteral("background: %1;").arg(palette::withOpacity(palette::white(), 0.08).name(QColor::HexArgb)));
      list_->addWidget(divider);
    }
    first = false;
    // Has no parent yet; adding it to the list's layout below gives it one, which is what lets
    // findChildren on the sheet reach it.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("MeetingParticipantRow"));
    row->setProperty("sid", r.participant.sid);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(10);
    line->addWidget(avatar(r.name, 36, row));
    auto* name = new ElidedLabel(stage_layout::tileName(r.name, r.isLocal), 1, row);
    name->setObjectName(QStringLiteral("MeetingParticipantName"));
    name->setFont(themeFont(14, 600));
    name->setColor(palette::white());
    line->addWidget(name, 1);
    QLabel* mic = glyph(r.micMuted ? meeting_icons::micOff : meeting_icons::mic,
                        r.micMuted ? meeting_palette::accentRed() : palette::white(), row);
    // The object name carries the state, so a muted row can be told from an unmuted one without
    // inspecting the icon.
    mic->setObjectName(r.micMuted ? QStringLiteral("MeetingRowMicOff") : QStringLiteral("MeetingRowMicOn"));
    QLabel* cam = glyph(r.cameraOn ? meeting_icons::videocam : meeting_icons::videocamOff,
                        r.cameraOn ? palette::white() : meeting_palette::accentRed(), row);
    cam->setObjectName(r.cameraOn ? QStringLiteral("MeetingRowCameraOn") : QStringLiteral("MeetingRowCameraOff"));
    line->addWidget(mic);
    line->addWidget(cam);
    // Rows that cannot be moderated get neither a menu button nor a spinner, and menuButton()
    // returns null for them.
    if (r.canModerate) {
      if (state_.moderatingIdentity && *state_.moderatingIdentity == r.participant.identity) {
        auto* spinner = new Loader(22, palette::white(), row);
        spinner->setObjectName(QStringLiteral("MeetingModerationSpinner"));
        line->addWidget(spinner);
      } else {
        auto* dots = new QToolButton(row);
        dots->setObjectName(QStringLiteral("MeetingHostMenuButton"));
        dots->setAutoRaise(true);
        dots->setCursor(Qt::PointingHandCursor);
        dots->setIcon(icons::icon(meeting_icons::moreVert, palette::white(), 20));
        // One participant at a time.
        dots->setEnabled(!state_.moderatingIdentity);
        const QString sid = r.participant.sid;
        // Captures the sid rather than the row data, so a click is resolved against the state
        // current at that moment.
        connect(dots, &QToolButton::clicked, this, [this, sid] { openHostMenu(sid); });
        line->addWidget(dots);
      }
    }
    list_->addWidget(row);
  }
}

// Searches the built widgets rather than the state. An unknown sid gives null, which the two
// methods below pass on as no button and no spinner.
QWidget* MeetingParticipantsSheet::row(const QString& sid) const {
  for (QWidget* w : findChildren<QWidget*>(QStringLiteral("MeetingParticipantRow")))
    if (w->property("sid").toString() == sid) return w;
  return nullptr;
}

QAbstractButton* MeetingParticipantsSheet::menuButton(const QString& sid) const {
  QWidget* r = row(sid);
  // Also null while the row shows its moderation spinner, since the spinner takes the button's
  // place.
  return r ? r->findChild<QAbstractButton*>(QStringLiteral("MeetingHostMenuButton")) : nullptr;
}

bool MeetingParticipantsSheet::showsModerationSpinner(const QString& sid) const {
  QWidget* r = row(sid);
  return r && r->findChild<QWidget*>(QStringLiteral("MeetingModerationSpinner"));
}

// Null both for someone who is not waiting and for the person being admitted, whose row holds a
// spinner instead.
QAbstractButton* MeetingParticipantsSheet::admitButton(const QString& identity) const {
  for (QWidget* w : findChildren<QWidget*>(QStringLiteral("MeetingWaitingRow")))
    if (w->property("identity").toString() == identity)
      return w->findChild<QAbstractButton*>(QStringLiteral("MeetingAdmitButton"));
  return nullptr;
}

bool MeetingParticipantsSheet::showsAdmitSpinner(const QString& identity) const {
  for (QWidget* w : findChildren<QWidget*>(QStringLiteral("MeetingWaitingRow")))
    if (w->property("identity").toString() == identity)
      return w->findChild<QWidget*>(QStringLiteral("MeetingAdmitSpinner")) != nullptr;
  return false;
}

// Opens the host's menu for one participant. It does nothing if the row has no usable button, if a
// menu is already open, or if the participant is absent from the state or cannot be moderated.
void MeetingParticipantsSheet::openHostMenu(const QString& sid) {
  QAbstractButton* anchor = menuButton(sid);
  if (!anchor || !anchor->isEnabled() || menu_.isOpen()) return;
  const MeetingParticipantRow* target = nullptr;
  for (const MeetingParticipantRow& r : state_.rows)
    if (r.participant.sid == sid) target = &r;
  if (!target || !target->canModerate) return;
  // Copied because target points into state_.rows, which a later setState replaces while the
  // menu's callbacks may still hold the participant.
  const RoomParticipant participant = target->participant;
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("MeetingHostMenu"));
  panel->setAttribute(Qt::WA_StyledBackground);
  panel->setStyleSheet(QStringLiteral("#MeetingHostMenu { background: %1; border-radius: 12px; border: 1px solid %2; }")
                           .arg(meeting_palette::fillNavy().name(),
                                palette::withOpacity(palette::white(), 0.12).name(QColor::HexArgb)));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(2);
  struct Row {
    HostParticipantAction action;
    const char* key;
    char32_t icon;
    bool enabled;
    bool destructive;
  };
  // Mute and video off are enabled only while the participant has an active microphone or camera.
  // Removal is always enabled and is the one entry drawn in red.
  const Row rows[] = {{HostParticipantAction::Mute, "muteParticipant", meeting_icons::micOff, target->hasActiveMic, false},
                      {HostParticipantAction::DisableVideo, "turnOffParticipantVideo", meeting_icons::videocamOff,
                       target->hasActiveCamera, false},
                      {HostParticipantAction::Remove, "removeFromMeeting", meeting_icons::personRemove, true, true}};
  // The panel lives in the overlay, not in this sheet, so its buttons check that the sheet still
  // exists before they use the menu handle or the actions.
  QPointer<MeetingParticipantsSheet> self(this);
  for (const Row& r : rows) {
    // Disabled wins over destructive when the colour is chosen.
    const QColor color = !r.enabled ? palette::muted() : r.destructive ? meeting_palette::accentRed() : palette::white();
    auto* button = new QPushButton(icons::icon(r.icon, color, 18), textOf(r.key), panel);
    button->setObjectName(QStringLiteral("MeetingHostMenuRow"));
    button->setEnabled(r.enabled);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; padding: 8px 12px; border: none;"
                                         " border-radius: 8px; } QPushButton:hover { background: %2; }")
                              .arg(color.name(), palette::withOpacity(palette::white(), 0.08).name(QColor::HexArgb)));
    const HostParticipantAction action = r.action;
    connect(button, &QPushButton::clicked, this, [self, participant, action] {
      if (!self) return;
      self->menu_.close();
      if (self->actions_.moderate) self->actions_.moderate(participant, action);
    });
    column->addWidget(button);
  }
  Overlay* overlay = Overlay::main();
  if (!overlay) {
    // Without an overlay nothing has taken over the panel, and it has no parent, so it is deleted
    // here.
    delete panel;
    return;
  }
  panel->adjustSize();
  const int height = panel->sizeHint().height();
  const QPoint below = anchor->mapTo(anchor->window(), QPoint(0, anchor->height()));
  // The menu opens below the button if it fits with 8 pixels to spare. In a window 800 high, with
  // the button's bottom at 700 and a panel of 120, 828 is too much, so it opens above. For a
  // button 30 high the offset is then -(30 + 120 + 4) = -154, which clears the panel, the button
  // and a gap of 4.
  const bool roomBelow = below.y() + height + 8 < anchor->window()->height();
  // Allocated before the insert because the outside-tap callback needs a handle that insert has
  // yet to return. The callback shares this object and sees the value once it is assigned.
  auto handle = std::make_shared<OverlayHandle>();
  *handle = overlay->insert(panel, {.placement = OverlayPlacement::Anchored,
                                    .anchor = anchor,
                                    .anchorOffset = roomBelow ? QPoint(0, 4) : QPoint(0, -(anchor->height() + height + 4)),
                                    .minWidth = 220,
                                    .onOutsideTap = [handle] { handle->close(); }});
  // Kept so that render() and the menu's own entries can close it, and so that a second open is
  // refused.
  menu_ = *handle;
}

// Gives the entries only while the menu is open; otherwise the list is empty.
QList<QAbstractButton*> MeetingParticipantsSheet::hostMenuRows() const {
  QWidget* content = menu_.content();
  return content && menu_.isOpen() ? content->findChildren<QAbstractButton*>() : QList<QAbstractButton*>{};
}

// Invite

MeetingInviteSheet::MeetingInviteSheet(QString url, Copy copy, std::function<void()> close, QWidget* parent)
    : SheetFrame(QStringLiteral("MeetingInviteSheet"), roomSheetLook(), parent),
      url_(std::move(url)),
      copyAction_(std::move(copy)),
      close_(std::move(close)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(12);
  column->addWidget(heading(textOf("invitePeople"), this));
  auto* subtitle = new QLabel(textOf("invitePeopleSubtitle"), this);
  subtitle->setWordWrap(true);
  subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(palette::blueGrey100().name()));
  column->addWidget(subtitle);
  // An empty url is the case of no link: a muted notice takes its place, the text cannot be
  // selected and the copy button is disabled.
  link_ = new QLabel(url_.isEmpty() ? textOf("inviteLinkUnavailable") : url_, this);
  link_->setObjectName(QStringLiteral("MeetingInviteLink"));
  link_->setTextFormat(Qt::PlainText);
  link_->setWordWrap(true);
  if (!url_.isEmpty()) link_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  link_->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 12px;")
                           .arg(meeting_palette::fillNavy().name(), url_.isEmpty() ? palette::muted().name() : QStringLiteral("white")));
  column->addWidget(link_);
  copy_ = new QPushButton(icons::icon(meeting_icons::copy, palette::white(), 18), textOf("copyInviteLink"), this);
  copy_->setObjectName(QStringLiteral("MeetingInviteCopy"));
  copy_->setCursor(Qt::PointingHandCursor);
  copy_->setEnabled(!url_.isEmpty());
  copy_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
                                      " padding: 11px; font-weight: 700; } QPushButton:disabled { background: %2; color: %3; }")
                           .arg(meeting_palette::accentRed().name(), meeting_palette::fillNavy().name(), palette::muted().name()));
  connect(copy_, &QPushButton::clicked, this, [this] { copyThenClose(); });
  column->addWidget(copy_);
}

QString MeetingInviteSheet::shownLink() const { return link_->text(); }

// Closes the sheet only after the copy has finished. Both callbacks are copied before the wait,
// because the sheet may be destroyed during it; in that case close is not called. Without a copy
// callback the sheet closes at once.
QCoro::Task<> MeetingInviteSheet::copyThenClose() {
  if (url_.isEmpty()) co_return;
  QPointer<MeetingInviteSheet> self(this);
  Copy copy = copyAction_;
  std::function<void()> close = close_;
  if (copy) co_await copy();
  if (self && close) close();
}

}  // namespace tolvane

/*
 * Adds the member section to an event form: a row of chips for those chosen, a search field and a
 * list of colleagues with check boxes. The selection lives in the editor's draft, which is fetched
 * anew on each render, while clicks on chips and check boxes are only passed to the editor's
 * toggle. Changes to the colleagues, the loading flag or the search text lead to render, which
 * rebuilds both chips and list from scratch. The picker therefore has no selection of its own to
 * keep in step.
 */
#include "presentation/screens/calendar/event_member_picker.h"

#include "core/locales/translate.h"
#include "presentation/screens/calendar/calendar_controller.h"
#include "presentation/screens/calendar/calendar_layout.h"
#include "presentation/screens/calendar/event_draft.h"
#include "presentation/screens/calendar/event_sheet_parts.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/flow_layout.h"
#include "presentation/widgets/layout_clearing.h"
#include "presentation/widgets/shimmering_loader.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <stdexcept>

namespace tolvane {

// The form becomes the parent of the picker and its widgets, so they all go when the form does.
// The column only arranges them.
EventMemberPicker::EventMemberPicker(CalendarController* controller, CalendarEventType type, Editor editor,
                                     QWidget* form, QVBoxLayout* column)
    : QObject(form), controller_(controller), type_(type), editor_(std::move(editor)) {
  // Both callbacks are called later without a check, so a missing one is reported here instead of
  // at the first render or click.
  if (!editor_.draft) throw std::logic_error("EventMemberPicker: no Editor::draft");
  if (!editor_.toggle) throw std::logic_error("EventMemberPicker: no Editor::toggle");
  column->addWidget(calendar::fieldCaption(QStringLiteral("addMembers"), form));
  chips_ = new QWidget(form);
  chips_->setObjectName(QStringLiteral("CreateEventMemberChips"));
  new FlowLayout(chips_, 6);
  column->addWidget(chips_);
  search_ = new QLineEdit(form);
  search_->setObjectName(QStringLiteral("CreateEventMemberSearch"));
  search_->setPlaceholderText(translate(QStringLiteral("Type here to search ...")));
  search_->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(calendar::fieldStyle()));
  connect(search_, &QLineEdit::textChanged, this, [this] { render(); });
  column->addWidget(search_);
  list_ = new QWidget(form);
  list_->setObjectName(QStringLiteral("CreateEventMembers"));
  new QVBoxLayout(list_);
  list_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(list_);
  // Set up last, because render uses the chips, the search field and the list, which must all
  // exist by then.
  watch(&controller_->colleagues, this, [this] { render(); });
  watch(&controller_->loadingColleagues, this, [this] { render(); }, true);
}

void EventMemberPicker::renderChips(const QList<TeamChatUserModel>& colleagues,
                                    const QList<TeamChatUserModel>& chosen) {
  QLayout* chips = chips_->layout();
  clearLayoutLater(chips);
  // An empty selection hides the row, so it takes no space in the form.
  chips_->setVisible(!chosen.isEmpty());
  for (const TeamChatUserModel& member : chosen) {
    // A stored event names its members by their e-mail only; the organisation's record gives the name.
    QString name = member.name;
    for (const TeamChatUserModel& colleague : colleagues)
      if (colleague.id == member.id && !colleague.name.isEmpty()) name = colleague.name;
    auto* chip = new QPushButton(name + QStringLiteral("  \u2715"), chips_);
    chip->setObjectName(QStringLiteral("CreateEventMemberChip"));
    // Leaves out the cross, so assistive tools read just the name.
    chip->setAccessibleName(name);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The eight-digit form of the colour carries the alpha; the default name() would drop it and
    // paint the chip opaque.
    chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 12px; padding: 4px 10px; border: none; }")
                            .arg(palette::withOpacity(calendar::typeColour(type_), 0.35).name(QColor::HexArgb)));
    // The member is captured by value, since the loop's reference is gone by the time of a click.
    // As this member is already chosen, toggling takes it out.
    connect(chip, &QPushButton::clicked, this, [this, member] { editor_.toggle(member); });
    chips->addWidget(chip);
  }
}

void EventMemberPicker::render() {
  if (!controller_) return;
  const QList<TeamChatUserModel>& colleagues = controller_->colleagues.value();
  const EventDraft& draft = editor_.draft();
  // Chips come before the early returns below, so the selection stays visible while colleagues
  // load or when a search finds nobody.
  renderChips(colleagues, draft.members);
  QLayout* box = list_->layout();
  clearLayoutLater(box);
  // The placeholder appears only while there is nothing to show; a reload with colleagues at hand
  // keeps their rows on screen.
  if (controller_->loadingColleagues() && colleagues.isEmpty()) {
    auto* shimmer = new ShimmeringLoader(0, 12, QColor(), list_);
    shimmer->setFixedHeight(120);
    box->addWidget(shimmer);
    return;
  }
  const QList<TeamChatUserModel> shown = filterMembers(colleagues, search_->text());
  // Covers both an empty organisation and a search without a match.
  if (shown.isEmpty()) {
    box->addWidget(new QLabel(translate(QStringLiteral("noMembersAvailable")), list_));
    return;
  }
  auto* scroll = new QScrollArea(list_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // A long list scrolls within 180 pixels instead of stretching the form.
  scroll->setMaximumHeight(180);
  // Created without a parent; setWidget below hands it to the scroll area, which then owns it and
  // its tiles.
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
    // Ticks come from the draft, so a chosen colleague filtered out by one search is ticked again
    // when a later one brings them back.
    tile->setChecked(draft.hasMember(colleague.id));
    tile->setStyleSheet(QStringLiteral("QCheckBox { color: white; padding: 4px; }"));
    // Listens to clicked, which setChecked does not emit, so filling in the ticks never toggles
    // anyone.
    connect(tile, &QCheckBox::clicked, this, [this, colleague] { editor_.toggle(colleague); });
    rows->addWidget(tile);
  }
  scroll->setWidget(list);
  box->addWidget(scroll);
}

}  // namespace tolvane

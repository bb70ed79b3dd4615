/*
 * Draws the meeting detail page from its controller's observables and passes clicks back to the
 * controller. A stack switches between a spinner, a failure page with a retry button and a
 * scrolled column of cards. Changes to the loading state or the detail choose the page again,
 * while changes to the recording's state only rebuild the cards. The cards are not updated in
 * place: each change clears the column and builds it anew from the controller's current values, so
 * the widgets in it hold no state worth keeping.
 */
#include "presentation/screens/meetings/meeting_detail_screen.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/navigator.h"
#include "presentation/screens/meetings/meeting_detail_controller.h"
#include "presentation/screens/meetings/meetings_widgets.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/pull_to_refresh.h"

namespace tolvane {

namespace {

// Stands for a value that is missing, so that its label is not left with an empty space.
const QString kDash = QStringLiteral("—");

QLabel* textLabel(const QString& text, QWidget* parent, int size = 13, int weight = 400, const QColor& color = Qt::white) {
  auto* label = new QLabel(text, parent);
  label->setFont(themeFont(size, weight));
  // The colour is written with its alpha, since the plain name would drop it and draw a
  // translucent colour as opaque.
  label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
  label->setWordWrap(true);
  return label;
}

// A full-width rounded panel with a bold title above its content.
QWidget* sectionCard(const QString& title, const QString& name, QWidget* content, QWidget* parent) {
  auto* card = new QWidget(parent);
  card->setObjectName(name);
  card->setAttribute(Qt::WA_StyledBackground);
  // The selector names this card alone; a bare background rule would be inherited by the labels
  // and rows inside it. The object name set above must therefore be the same text.
  card->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 14px; }").arg(name, palette::surface().name()));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 14, 16, 16);
  column->setSpacing(12);
  column->addWidget(textLabel(title, card, 15, 700));
  // The card takes over the content, which is why callers may build it without a parent.
  content->setParent(card);
  column->addWidget(content);
  return card;
}

// A small dimmed label above its value, at least 120 wide.
QWidget* labeledValue(const QString& label, QWidget* value, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setMinimumWidth(120);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(textLabel(label, box, 11, 500, palette::muted()));
  value->setParent(box);
  // Left alignment keeps the value at its own width; without it a pill would be stretched across
  // the whole box.
  column->addWidget(value, 0, Qt::AlignLeft);
  return box;
}

// Lays its items in one column, or in `columns` columns once it is at least `minWidth` wide.
class ResponsiveGrid : public QWidget {
 public:
  ResponsiveGrid(int minWidth, int columns, bool dividers, QWidget* parent)
      : QWidget(parent), minWidth_(minWidth), columns_(columns), dividers_(dividers), grid_(new QGridLayout(this)) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(24);
    grid_->setVerticalSpacing(10);
  }
  void add(QWidget* item) {
    item->setParent(this);
    items_.append(item);
    // Lays out everything again after each item, using the present width. If the grid gets its
    // real width only later, the resize handler corrects the number of columns.
    arrange(width() >= minWidth_ ? columns_ : 1);
  }
  // The number of columns last laid out, and 0 before the first layout.
  int columnCount() const { return current_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    const int wanted = width() >= minWidth_ ? columns_ : 1;
    // Rebuilds only when the limit is crossed. With a minimum of 480 and two columns, a change
    // from 500 to 600 does nothing, while one from 480 to 479 goes to a single column.
    if (wanted != current_) arrange(wanted);
  }

 private:
  // Rebuilds the grid's cells from items_, which holds the order in which items were added. Taking
  // a cell out of the layout deletes only the layout item and leaves the widget alive, so the same
  // widgets are placed again; the dividers are made afresh each time and must be deleted here.
  void arrange(int columns) {
    current_ = columns;
    while (grid_->count() > 0) delete grid_->takeAt(0);
    qDeleteAll(lines_);
    lines_.clear();
    int row = 0;
    for (int i = 0; i < items_.size(); ++i) {
      // Starts a new row after each full one. A divider takes a grid row of its own: in two
      // columns, items 0 and 1 are in row 0, the line in row 1 and items 2 and 3 in row 2. No line
      // comes before the first row or after the last.
      if (i > 0 && i % columns == 0) {
        ++row;
        if (dividers_) {
          auto* line = new QWidget(this);
          line->setFixedHeight(1);
          line->setAttribute(Qt::WA_StyledBackground);
          line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,30);"));
          grid_->addWidget(line, row++, 0, 1, columns);
          // A child created while its parent is already visible starts hidden, as happens when a
          // resize rebuilds the grid.
          line->show();
          lines_.append(line);
        }
      }
      grid_->addWidget(items_[i], row, i % columns);
    }
    // Goes through the largest number of columns, not the current one, so that going from two to
    // one sets the second column's stretch back to 0. Otherwise the empty column would keep half
    // of the width.
    for (int c = 0; c < columns_; ++c) grid_->setColumnStretch(c, c < columns ? 1 : 0);
  }

  int minWidth_;
  int columns_;
  bool dividers_;
  QGridLayout* grid_;
  QList<QWidget*> items_;
  QList<QWidget*> lines_;
  // Starts at 0, which no layout uses, so the first resize arranges the grid even if nothing was
  // added before it.
  int current_ = 0;
};

// The fixed label width makes the values of all rows start at the same position, and a long value
// wraps beside its label, which stays at the top.
QWidget* infoRow(const QString& label, const QString& value, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  QLabel* name = textLabel(label, row, 12, 500, palette::muted());
  name->setFixedWidth(130);
  line->addWidget(name, 0, Qt::AlignTop);
  QLabel* shown = textLabel(value, row, 13);
  shown->setObjectName(QStringLiteral("MeetingDetailValue"));
  line->addWidget(shown, 1);
  return row;
}

// Shows a setting without letting the user change it. Ignoring the mouse and refusing focus blocks
// both clicks and keys, while the box stays enabled and so is not drawn greyed out.
QWidget* readOnlyToggle(const QString& label, bool on, const QString& name, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 4, 0, 4);
  line->addWidget(textLabel(label, row, 13), 1);
  auto* toggle = new QCheckBox(row);
  toggle->setObjectName(name);
  toggle->setChecked(on);
  toggle->setAttribute(Qt::WA_TransparentForMouseEvents);
  toggle->setFocusPolicy(Qt::NoFocus);
  toggle->setProperty("switch", true);
  line->addWidget(toggle);
  return row;
}

// Gives the two recording buttons their shared shape: filled for the main action, outlined for the
// other. The busy state is fixed at creation, so a change of state needs a new button, which the
// rebuild of the cards provides.
QPushButton* recordingButton(char32_t icon, const QString& label, const QString& name, bool filled, bool busy,
                             QWidget* parent) {
  auto* button = new QPushButton(label, parent);
  button->setObjectName(name);
  button->setCursor(Qt::PointingHandCursor);
  // While busy a ring stands for the icon and the button does not react.
  if (busy) {
    auto* ring = new Loader(16, filled ? Qt::white : palette::accent(), button);
    ring->setObjectName(name + QStringLiteral("Busy"));
    // The ring is a child placed by hand and not part of a layout, so the blanks before the label
    // keep the text from running under it.
    ring->move(10, 8);
    button->setText(QStringLiteral("    ") + label);
  } else {
    button->setIcon(icons::icon(icon, filled ? Qt::white : palette::accent(), 18));
  }
  button->setEnabled(!busy);
  const QString accent = palette::accent().name();
  button->setStyleSheet(filled ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                                " padding: 8px 14px; font-weight: 600; }").arg(accent)
                               : QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 8px;"
                                                " padding: 8px 14px; font-weight: 600; }").arg(accent));
  return button;
}

// The invite link: a tappable box with the link and a copy button.
class LinkBox : public QWidget {
 public:
  LinkBox(const QString& link, std::function<void()> onCopy, QWidget* parent) : QWidget(parent), onCopy_(onCopy) {
    setObjectName(QStringLiteral("MeetingDetailLink"));
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("#MeetingDetailLink { background: rgba(255,255,255,12); border-radius: 10px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 6, 8);
    auto* text = new ElidedLabel(link, 2, this);
    text->setObjectName(QStringLiteral("MeetingDetailLinkText"));
    text->setColor(palette::accent());
    row->addWidget(text, 1);
    QToolButton* copy = meetings_ui::iconButton(icons::contentCopy, textOf("copyMeetingLink"),
                                                QStringLiteral("MeetingDetailCopyLink"), this);
    connect(copy, &QToolButton::clicked, this, [this] { onCopy_(); });
    row->addWidget(copy);
  }

 protected:
  // Copies on release, and only inside the box: while a button is held the mouse events keep
  // coming here, so a user can still back out by dragging away. The copy button handles its own
  // clicks, so one click copies once.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onCopy_();
  }

 private:
  std::function<void()> onCopy_;
};

// Text of only blanks counts as empty; other text is returned as it is, with its blanks.
QString orDash(const QString& text) { return text.trimmed().isEmpty() ? kDash : text; }

}  // namespace

// Builds the fixed frame, which is the bar and the three pages, once; only the contents of the
// cards page change later. The controller has to exist already and may be in the middle of
// loading.
MeetingDetailScreen::MeetingDetailScreen(MeetingDetailController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller) {
  setObjectName(QStringLiteral("MeetingDetailScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#MeetingDetailScreen { background: %1; }").arg(palette::background().name()));
  MeetingDetailController* c = &controller;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* bar = new QWidget(this);
  bar->setFixedHeight(64);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(8, 6, 12, 6);
  QToolButton* back =
      meetings_ui::iconButton(icons::arrowBack, textOf("Cancel"), QStringLiteral("MeetingDetailBack"), bar);
  connect(back, &QToolButton::clicked, this, [] {
    if (Navigator* n = Navigator::main()) n->back();
  });
  barRow->addWidget(back);
  QLabel* title = textLabel(textOf("meetingDetails"), bar, 18, 700);
  barRow->addWidget(title, 1);
  QToolButton* refresh =
      meetings_ui::iconButton(icons::refresh, textOf("Refresh"), QStringLiteral("MeetingDetailRefresh"), bar);
  // The controller is the context of this connection, so Qt drops it when the controller is
  // destroyed and the captured pointer is not used after that. The retry, play and download
  // buttons are connected in the same way.
  connect(refresh, &QToolButton::clicked, c, [c] { c->loadDetail(); });
  barRow->addWidget(refresh);
  outer->addWidget(bar);

  body_ = new QStackedWidget(this);
  auto* loading = new QWidget(body_);
  auto* loadingColumn = new QVBoxLayout(loading);
  auto* spinner = new Loader(28, palette::accent(), loading);
  spinner->setObjectName(QStringLiteral("MeetingDetailLoading"));
  loadingColumn->addStretch(1);
  loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
  loadingColumn->addStretch(1);
  // The order of the pages matters: render selects the spinner as index 0 and the failure page as
  // index 1.
  body_->addWidget(loading);

  auto* failed = new QWidget(body_);
  failed->setObjectName(QStringLiteral("MeetingDetailFailed"));
  auto* failedColumn = new QVBoxLayout(failed);
  failedColumn->addStretch(1);
  QLabel* failedText = textLabel(textOf("couldNotLoadMeetingDetails"), failed, 14, 600);
  failedText->setAlignment(Qt::AlignCenter);
  failedColumn->addWidget(failedText);
  auto* retry = new QPushButton(textOf("Please try again"), failed);
  retry->setObjectName(QStringLiteral("MeetingDetailRetry"));
  retry->setFlat(true);
  retry->setCursor(Qt::PointingHandCursor);
  retry->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-weight: 600; }").arg(palette::accent().name()));
  connect(retry, &QPushButton::clicked, c, [c] { c->loadDetail(); });
  failedColumn->addWidget(retry, 0, Qt::AlignCenter);
  failedColumn->addStretch(1);
  body_->addWidget(failed);

  scroll_ = new QScrollArea(body_);
  scroll_->setObjectName(QStringLiteral("MeetingDetailCards"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* content = new QWidget;
  cards_ = new QVBoxLayout(content);
  cards_->setContentsMargins(16, 8, 16, 16);
  cards_->setSpacing(12);
  scroll_->setWidget(content);
  body_->addWidget(scroll_);
  outer->addWidget(body_, 1);
  // Pulling the cards down past their top reloads too, through the same call as the refresh
  // button.
  onPullPastTop(scroll_, [c] { c->loadDetail(); });

  // These two decide which page is shown, so they go through render, which also rebuilds the
  // cards.
  for (ObservableBase* o : std::initializer_list<ObservableBase*>{&c->isLoading, &c->detail})
    connect(o, &ObservableBase::changed, this, &MeetingDetailScreen::render);
  // These affect only the recording's part of a page that is already chosen. Download progress is
  // among them, so each step of it rebuilds all the cards.
  for (ObservableBase* o : std::initializer_list<ObservableBase*>{&c->isLoadingRecordingUrl, &c->isDownloading,
                                                                  &c->downloadProgress, &c->recordingUrl})
    connect(o, &ObservableBase::changed, this, &MeetingDetailScreen::renderCards);
  // The controller starts loading in its own constructor, before these connections exist, so the
  // first state must be drawn without waiting for a signal.
  render();
}

void MeetingDetailScreen::render() {
  MeetingDetailController* c = controller_;
  if (!c) return;
  // The spinner is only for a load with nothing to show yet. During a refresh the earlier detail
  // is still set, so the cards stay visible.
  if (c->isLoading() && !c->detail()) {
    body_->setCurrentIndex(0);
    return;
  }
  // Not loading and no detail means that the load failed or the id was not valid. After a failed
  // refresh the old detail is still there and this page is not reached.
  if (!c->detail()) {
    body_->setCurrentIndex(1);
    return;
  }
  body_->setCurrentWidget(scroll_);
  renderCards();
}

void MeetingDetailScreen::renderCards() {
  MeetingDetailController* c = controller_;
  // The recording's observables can change while there is no detail, and then there is nothing to
  // build from.
  if (!c || !c->detail()) return;
  // The old cards must go first, or each change would append another set below them.
  meetings_ui::clearLayout(cards_);
  QWidget* content = cards_->parentWidget();
  const MeetingDetail& d = *c->detail();
  const ScheduledMeeting& m = d.meeting;

  // Overview.
  auto* overview = new QWidget;
  auto* overviewColumn = new QVBoxLayout(overview);
  overviewColumn->setContentsMargins(0, 0, 0, 0);
  overviewColumn->setSpacing(12);
  auto* facts = new QWidget(overview);
  auto* flow = new meetings_ui::FlowLayout(facts, 16);
  QLabel* idValue = textLabel(m.id ? QString::number(*m.id) : kDash, facts);
  idValue->setObjectName(QStringLiteral("MeetingDetailId"));
  flow->addWidget(labeledValue(textOf("meetingId"), idValue, facts));
  // The cast gives both branches one type, since a conditional expression needs that. A meeting
  // without a type label gets a plain dash rather than an empty pill.
  QWidget* type = m.typeLabel().isEmpty() ? static_cast<QWidget*>(textLabel(kDash, facts)) : meetings_ui::pill(m.typeLabel(), facts);
  type->setObjectName(QStringLiteral("MeetingDetailType"));
  flow->addWidget(labeledValue(textOf("meetingType"), type, facts));
  QLabel* status = meetings_ui::pill(m.statusLabel(), facts);
  status->setObjectName(QStringLiteral("MeetingDetailStatus"));
  flow->addWidget(labeledValue(textOf("meetingStatus"), status, facts));
  QLabel* host = textLabel(orDash(m.hostName), facts);
  host->setObjectName(QStringLiteral("MeetingDetailHost"));
  flow->addWidget(labeledValue(textOf("meetingHost"), host, facts));
  overviewColumn->addWidget(facts);
  const bool show = c->showRecording();
  // The controller's answer comes first, so a hinted recording reads as available even where the
  // meeting's own text is "None". That word is compared as a fixed value and replaced by its
  // translation; other texts are shown as they are.
  const QString recordingText = show                                            ? textOf("recordingAvailable")
                                : m.displayRecording() == QLatin1String("None") ? textOf("noneLabel")
                                                                                : m.displayRecording();
  QLabel* recording = textLabel(recordingText, overview);
  recording->setObjectName(QStringLiteral("MeetingDetailRecording"));
  overviewColumn->addWidget(labeledValue(textOf("recording"), recording, overview));
  if (show) {
    auto* buttons = new QWidget(overview);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Busy while the address is being fetched. As the controller asks for it right after loading,
    // the button can appear busy before anyone has clicked it.
    QPushButton* play = recordingButton(icons::playArrow, textOf("playRecording"), QStringLiteral("MeetingDetailPlay"),
                                        true, c->isLoadingRecordingUrl(), buttons);
    connect(play, &QPushButton::clicked, c, [c] { c->playRecording(); });
    row->addWidget(play);
    QString downloadLabel = textOf("Download");
    // The progress is a fraction from the controller: 0.426 gives 42.6, rounded to 43, and the
    // label reads "43%" after the word. At 0 the number is left out and only the ring shows that
    // the download has begun.
    const long percent = std::lround(c->downloadProgress() * 100.0);
    if (c->isDownloading() && c->downloadProgress() > 0)
      downloadLabel += QLatin1Char(' ') + QString::number(percent) + QLatin1Char('%');
    QPushButton* download = recordingButton(icons::download, downloadLabel, QStringLiteral("MeetingDetailDownload"),
                                            false, c->isDownloading(), buttons);
    connect(download, &QPushButton::clicked, c, [c] { c->downloadRecording(); });
    row->addWidget(download);
    row->addStretch(1);
    overviewColumn->addWidget(buttons);
  }
  const QString link = m.inviteLink();
  // Without an invite link both the caption and the box are left out, so there is no empty box to
  // click.
  if (!link.isEmpty()) {
    overviewColumn->addWidget(textLabel(textOf("meetLink"), overview, 11, 500, palette::muted()));
    overviewColumn->addWidget(new LinkBox(link, [c] { c->copyMeetLink(); }, overview));
  }
  cards_->addWidget(sectionCard(textOf("overview"), QStringLiteral("MeetingDetailOverview"), overview, content));

  // Basic.
  auto* basic = new ResponsiveGrid(480, 2, false, nullptr);
  // Six rows in two columns from a width of 480, three lines deep, and in one column below that.
  // The grid is made without a parent and handed to its card at the end.
  basic->setObjectName(QStringLiteral("MeetingDetailBasicGrid"));
  basic->add(
      infoRow(textOf("meetingTitle"), m.title.trimmed().isEmpty() ? textOf("instantMeetingTitle") : m.title, basic));
  basic->add(infoRow(textOf("startedAtLabel"), orDash(m.displayStartedWhen()), basic));
  basic->add(infoRow(textOf("endedAtLabel"), orDash(m.displayEndedWhen()), basic));
  basic->add(infoRow(textOf("meetingDuration"), orDash(m.displayDuration()), basic));
  // The dots are a fixed text that only tells that a passcode is required; neither the passcode
  // nor its length appears on the page.
  basic->add(
      infoRow(textOf("passcodeOptional"), m.requiresPasscode ? QStringLiteral("••••") : textOf("noneLabel"), basic));
  basic->add(infoRow(textOf("maxParticipants"), QString::number(d.settings.maxParticipants), basic));
  cards_->addWidget(sectionCard(textOf("basic"), QStringLiteral("MeetingDetailBasic"), basic, content));

  // Settings.
  auto* settings = new ResponsiveGrid(420, 2, true, nullptr);
  // This grid draws dividers: its four toggles get one line between two rows in two columns, and
  // three lines when stacked in one.
  settings->setObjectName(QStringLiteral("MeetingDetailSettingsGrid"));
  settings->add(readOnlyToggle(textOf("waitingRoom"), d.settings.waitingRoom,
                               QStringLiteral("MeetingDetailWaitingRoom"), settings));
  settings->add(readOnlyToggle(textOf("allowGuests"), d.settings.allowGuests,
                               QStringLiteral("MeetingDetailAllowGuests"), settings));
  settings->add(readOnlyToggle(textOf("allowScreenShare"), d.settings.allowScreenShare,
                               QStringLiteral("MeetingDetailAllowScreenShare"), settings));
  settings->add(readOnlyToggle(textOf("muteOnEntry"), d.settings.muteOnEntry,
                               QStringLiteral("MeetingDetailMuteOnEntry"), settings));
  cards_->addWidget(sectionCard(textOf("meetingSettings"), QStringLiteral("MeetingDetailSettings"), settings, content));

  // Notes.
  const bool hasNotes = !d.notes.trimmed().isEmpty();
  // Notes made only of blanks count as none and give a dimmed placeholder, so it is not mistaken
  // for something written. The label has no parent until the card takes it.
  QLabel* notes = textLabel(hasNotes ? d.notes : textOf("No notes yet"), nullptr, 13, 400,
                            hasNotes ? QColor(Qt::white) : palette::muted());
  notes->setObjectName(QStringLiteral("MeetingDetailNotes"));
  cards_->addWidget(sectionCard(textOf("Notes"), QStringLiteral("MeetingDetailNotesCard"), notes, content));
  // Takes up the spare height, so that on a tall window the cards stay at the top instead of being
  // spread out. It belongs to the same layout and is therefore added again with each rebuild.
  cards_->addStretch(1);
}

}  // namespace tolvane

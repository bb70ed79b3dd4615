/*
 * Draws the past meetings that MeetingsController holds and turns typing, scrolling, pulling and
 * tapping into calls on it. The constructor builds a bar with a title page and a search page above
 * a scrolling list, then connects the controller's observables to renderBar and renderList. User
 * input goes to the controller, and its change signals bring the result back to the screen. A
 * change to the list rebuilds it whole instead of patching single cards, so the cards never have
 * to be kept in step with the data.
 */
#include "presentation/screens/meetings/past_meetings_screen.h"

#include "core/clock.h"
#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/navigator.h"
#include "presentation/screens/meetings/meetings_controller.h"
#include "presentation/screens/meetings/meetings_icons.h"
#include "presentation/screens/meetings/meetings_widgets.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/pull_to_refresh.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// Within this distance of the end, the next page is asked for.
constexpr int kNextPageMargin = 120;

// Lays out one dimmed row: a 14 pixel glyph, then the text, which takes the remaining width. The
// glyph is drawn for the parent's pixel ratio so that it stays sharp on dense displays.
QWidget* metaLine(char32_t icon, const QString& text, QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  auto* glyph = new QLabel(line);
  glyph->setPixmap(icons::pixmap(icon, 14, palette::muted(), parent->devicePixelRatioF()));
  row->addWidget(glyph);
  auto* label = new QLabel(text, line);
  label->setObjectName(QStringLiteral("PastMeetingMeta"));
  label->setFont(themeFont(11));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  row->addWidget(label, 1);
  return line;
}

// A card that reports a click anywhere on it.
class TapCard : public QWidget {
 public:
  // The callback is invoked without a test for emptiness, so it must be callable: an empty
  // std::function throws when called.
  TapCard(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // Acts on release, not on press, and only if the left button comes up inside the card. Dragging
  // off the card before letting go therefore cancels the tap.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

}  // namespace

QString PastMeetingsScreen::statusText(const QString& query, int filtered, int loaded, qint64 total) {
  // A query of blanks alone counts as no search, here and in renderList and onScrolled.
  if (!query.trimmed().isEmpty())
    return textOf("pastSearchMatches").replace(QStringLiteral("@count"), QString::number(filtered));
  // With 20 of 57 meetings loaded this gives the "shown of total" text with 20 and 57. Once all 57
  // are loaded, the plain count below is used.
  if (total > 0 && loaded < total)
    return textOf("pastMeetingsShowing")
        .replace(QStringLiteral("@shown"), QString::number(loaded))
        .replace(QStringLiteral("@total"), QString::number(total));
  // A total of zero falls back to the number loaded: 5 loaded with a total of 0 reads as 5.
  return textOf("pastMeetingsCount").replace(QStringLiteral("@count"), QString::number(total > 0 ? total : loaded));
}

// The widgets of the bar and the scroll area are built once here; later renders change the visible
// page, the subtitle and the contents of list_. The controller is not owned, and its QPointer
// turns null when it is destroyed, so the render and scroll methods test it first.
PastMeetingsScreen::PastMeetingsScreen(MeetingsController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller) {
  setObjectName(QStringLiteral("PastMeetingsScreen"));
  // A QWidget subclass with its own Q_OBJECT paints a style sheet background only when this
  // attribute is set.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#PastMeetingsScreen { background: %1; }").arg(palette::background().name()));
  MeetingsController* c = &controller;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // The title page is added first and becomes index 0, the search page index 1. renderBar selects
  // them by these numbers, so the order of the two addWidget calls matters.
  bar_ = new QStackedWidget(this);
  bar_->setFixedHeight(64);
  auto* titled = new QWidget(bar_);
  auto* titledRow = new QHBoxLayout(titled);
  titledRow->setContentsMargins(8, 6, 12, 6);
  // The way back leads the bar with the title and with the search field alike.
  const auto backButton = [this](QWidget* row) {
    QToolButton* back =
        meetings_ui::iconButton(icons::arrowBack, textOf("Cancel"), QStringLiteral("PastMeetingsBack"), row);
    connect(back, &QToolButton::clicked, this, [] {
      if (Navigator* n = Navigator::main()) n->back();
    });
    return back;
  };
  titledRow->addWidget(backButton(titled));
  auto* titles = new QVBoxLayout;
  auto* title = new QLabel(textOf("pastMeetings"), titled);
  title->setFont(themeFont(18, 700));
  title->setStyleSheet(QStringLiteral("color: white;"));
  titles->addWidget(title);
  subtitle_ = new QLabel(titled);
  subtitle_->setObjectName(QStringLiteral("PastMeetingsSubtitle"));
  subtitle_->setFont(themeFont(11));
  subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  titles->addWidget(subtitle_);
  titledRow->addLayout(titles, 1);
  QToolButton* open = meetings_ui::iconButton(icons::search, textOf("Type here to search ..."),
                                              QStringLiteral("PastMeetingsSearchOpen"), titled);
  connect(open, &QToolButton::clicked, c, &MeetingsController::openPastSearch);
  titledRow->addWidget(open);
  bar_->addWidget(titled);

  auto* searching = new QWidget(bar_);
  auto* searchRow = new QHBoxLayout(searching);
  searchRow->setContentsMargins(8, 10, 12, 10);
  searchRow->addWidget(backButton(searching));
  search_ = new QLineEdit(searching);
  search_->setObjectName(QStringLiteral("PastMeetingsSearch"));
  search_->setPlaceholderText(textOf("Type here to search ..."));
  search_->setClearButtonEnabled(true);
  search_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: white; border: none; border-radius: 10px;"
                                        " padding: 8px 10px; }")
                             .arg(palette::surface().name()));
  searchRow->addWidget(search_, 1);
  QToolButton* close =
      meetings_ui::iconButton(icons::close, textOf("Cancel"), QStringLiteral("PastMeetingsSearchClose"), searching);
  connect(close, &QToolButton::clicked, c, &MeetingsController::clearPastSearch);
  searchRow->addWidget(close);
  bar_->addWidget(searching);
  outer->addWidget(bar_);

  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* body = new QWidget;
  list_ = new QVBoxLayout(body);
  list_->setContentsMargins(16, 8, 16, 16);
  list_->setSpacing(10);
  // The body was created without a parent; the scroll area takes ownership of it here.
  scroll_->setWidget(body);
  outer->addWidget(scroll_, 1);

  // The field and the query feed each other, and each handler writes only when the two differ.
  // That ends the echo: once both hold "ab", neither writes again.
  connect(search_, &QLineEdit::textChanged, c, [c](const QString& t) {
    if (c->pastSearchQuery() != t) c->onPastSearchChanged(t);
  });
  connect(&c->pastSearchQuery, &ObservableBase::changed, this, [this, c] {
    // Setting the same text again would also move the cursor to the end while the user edits in
    // the middle.
    if (search_->text() != c->pastSearchQuery()) search_->setText(c->pastSearchQuery());
  });
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &PastMeetingsScreen::onScrolled);
  // A rebuilt list or a resized window can change the range while the value stays put, so the
  // near-end test has to run then too.
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          [this] { onScrolled(scroll_->verticalScrollBar()->value()); });
  // A pull past the top passes true, while onScrolled passes false to ask for the next page.
  onPullPastTop(scroll_, [c] { c->loadPastMeetings(true); });
  for (ObservableBase* o : std::initializer_list<ObservableBase*>{&c->isPastSearchOpen, &c->pastSearchQuery, &c->pastTotal})
    connect(o, &ObservableBase::changed, this, &PastMeetingsScreen::renderBar);
  // These are the observables renderList reads directly. One that is read there but not connected
  // here would leave the list stale.
  for (ObservableBase* o : std::initializer_list<ObservableBase*>{&c->pastMeetingList, &c->isLoadingPast, &c->isLoadingMorePast,
                                                                  &c->pastTotal, &c->pastSearchQuery})
    connect(o, &ObservableBase::changed, this, &PastMeetingsScreen::renderList);
  // The connections report later changes only, so what the controller already holds has to be
  // drawn once by hand.
  renderBar();
  renderList();
}

// The page is switched only when the wanted one is not showing. A new total or query during a
// search thus neither switches pages nor starts the focus delay again.
void PastMeetingsScreen::renderBar() {
  MeetingsController* c = controller_;
  if (!c) return;
  const bool open = c->isPastSearchOpen();
  if (open && bar_->currentIndex() != 1) {
    bar_->setCurrentIndex(1);
    singleShot(300, search_, [this, c] {
      // The state is read again after the delay, so a search closed in the meantime does not pull
      // the focus into a hidden field.
      if (c->isPastSearchOpen()) search_->setFocus();
    });
  } else if (!open && bar_->currentIndex() != 0) {
    bar_->setCurrentIndex(0);
    search_->clearFocus();
  }
  // A total of zero hides the subtitle rather than showing a count of 0.
  subtitle_->setVisible(c->pastTotal() > 0);
  subtitle_->setText(textOf("pastMeetingsCount").replace(QStringLiteral("@count"), QString::number(c->pastTotal())));
}

// Clears the list and then draws one of three states: a spinner, an empty box, or a status line
// with cards. The loading test comes first, because an empty list that is still loading would
// otherwise be announced as having no meetings.
void PastMeetingsScreen::renderList() {
  MeetingsController* c = controller_;
  if (!c) return;
  meetings_ui::clearLayout(list_);
  QWidget* body = list_->parentWidget();
  const QString query = c->pastSearchQuery().trimmed();
  // A reload while meetings are already listed skips this branch, so the cards stay visible.
  if (c->isLoadingPast() && c->pastMeetingList.isEmpty()) {
    auto* spinner = new Loader(28, palette::accent(), body);
    spinner->setObjectName(QStringLiteral("PastMeetingsLoading"));
    list_->addStretch(1);
    list_->addWidget(spinner, 0, Qt::AlignHCenter);
    list_->addStretch(1);
    return;
  }
  const QList<ScheduledMeeting> shown = c->filteredPastMeetings();
  if (shown.isEmpty()) {
    // Pushes the box down by 22 percent of the screen's current height: 800 pixels give 176. The
    // gap is worked out when the list is drawn and does not follow a later resize by itself.
    list_->addSpacing(static_cast<int>(height() * 0.22));
    const QString text =
        query.isEmpty()
            ? textOf("noPastMeetings")
            : textOf("No results for \"@query\". Try a different search.").replace(QStringLiteral("@query"), query);
    list_->addWidget(meetings_ui::emptyBox(text, QStringLiteral("PastMeetingsEmpty"), body));
    list_->addStretch(1);
    return;
  }
  auto* status = new QLabel(statusText(query, static_cast<int>(shown.size()), static_cast<int>(c->pastMeetingList.size()),
                                       c->pastTotal()),
                            body);
  status->setObjectName(QStringLiteral("PastMeetingsStatus"));
  status->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  list_->addWidget(status);
  for (const ScheduledMeeting& m : shown) list_->addWidget(card(m));
  // Goes with onScrolled, which asks for no further page during a search.
  if (c->isLoadingMorePast() && query.isEmpty()) {
    auto* more = new Loader(20, palette::accent(), body);
    more->setObjectName(QStringLiteral("PastMeetingsMore"));
    list_->addWidget(more, 0, Qt::AlignHCenter);
  }
  // The stretch takes up spare height, so a few cards stay at the top instead of spreading out.
  list_->addStretch(1);
}

void PastMeetingsScreen::onScrolled(int value) {
  MeetingsController* c = controller_;
  // A filtered list is often short enough to be near its end at once, so paging is left out during
  // a search.
  if (!c || !c->pastSearchQuery().trimmed().isEmpty()) return;
  QScrollBar* bar = scroll_->verticalScrollBar();
  // With a maximum of 1000, values from 880 on ask for the next page. A maximum of 0 means
  // everything fits and nothing is asked. Each further move inside the margin calls again, so one
  // scroll can lead to several calls.
  if (bar->maximum() > 0 && value >= bar->maximum() - kNextPageMargin) c->loadPastMeetings(false);
}

QWidget* PastMeetingsScreen::card(const ScheduledMeeting& m) {
  MeetingsController* c = controller_;
  QWidget* body = list_->parentWidget();
  // The handler holds its own copy of the meeting, so it does not depend on the list that
  // renderList was iterating.
  auto* card = new TapCard([c, m] { c->openMeetingDetail(m); }, body);
  card->setObjectName(QStringLiteral("PastMeetingCard"));
  // A meeting without an id gives an invalid QVariant, which leaves the property unset.
  card->setProperty("meetingId", m.id ? QVariant(*m.id) : QVariant());
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(QStringLiteral("#PastMeetingCard { background: %1; border-radius: 14px; }").arg(palette::surface().name()));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 10, 8, 10);
  const bool recorded = m.hasRecording();
  auto* lead = new QLabel(card);
  lead->setObjectName(recorded ? QStringLiteral("PastMeetingRecorded") : QStringLiteral("PastMeetingPlain"));
  lead->setFixedSize(40, 40);
  lead->setAlignment(Qt::AlignCenter);
  const QColor tint = recorded ? palette::accent() : palette::muted();
  // HexArgb keeps the alpha in the colour name. The default form has no alpha, and the tile would
  // come out opaque.
  lead->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(palette::withOpacity(tint, 0.18).name(QColor::HexArgb)));
  lead->setPixmap(icons::pixmap(recorded ? icons::videocam : icons::history, 22, tint, card->devicePixelRatioF()));
  row->addWidget(lead, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  auto* title = new QLabel(m.title.isEmpty() ? textOf("instantMeetingTitle") : m.title, card);
  title->setFont(themeFont(14, 600));
  title->setStyleSheet(QStringLiteral("color: white;"));
  column->addWidget(title);
  auto* pillBox = new QWidget(card);
  auto* pills = new meetings_ui::FlowLayout(pillBox, 6);
  if (!m.typeLabel().isEmpty()) pills->addWidget(meetings_ui::pill(m.typeLabel(), pillBox));
  pills->addWidget(meetings_ui::pill(m.statusLabel(), pillBox));
  if (recorded) {
    QLabel* rec = meetings_ui::pill(textOf("recBadge"), pillBox);
    rec->setObjectName(QStringLiteral("PastMeetingRec"));
    // Swaps the colour by matching the text written in pill(). If that text changed, the badge
    // would keep the pill's own colour without any error.
    rec->setStyleSheet(rec->styleSheet().replace(QStringLiteral("color: white"), QStringLiteral("color: ") + palette::accent().name()));
    pills->addWidget(rec);
  }
  column->addWidget(pillBox);
  if (!m.displayStartedWhen().isEmpty()) column->addWidget(metaLine(icons::playArrow, m.displayStartedWhen(), card));
  if (!m.displayEndedWhen().isEmpty()) column->addWidget(metaLine(meetings_icons::stop, m.displayEndedWhen(), card));
  // Only the parts that exist are collected, so the dot appears only between a duration and a
  // host, and the line is dropped when both are missing.
  QStringList last;
  if (!m.displayDuration().isEmpty()) last << m.displayDuration();
  if (!m.hostName.isEmpty()) last << m.hostName;
  if (!last.isEmpty()) column->addWidget(metaLine(meetings_icons::timer, last.join(QStringLiteral(" \u00b7 ")), card));
  row->addLayout(column, 1);
  QToolButton* details =
      meetings_ui::iconButton(icons::chevronRight, textOf("viewDetails"), QStringLiteral("PastMeetingDetails"), card);
  // The button handles its own mouse events, so a click on it does not reach the card's tap
  // handler and needs this connection.
  connect(details, &QToolButton::clicked, c, [c, m] { c->openMeetingDetail(m); });
  row->addWidget(details);
  return card;
}

}  // namespace tolvane

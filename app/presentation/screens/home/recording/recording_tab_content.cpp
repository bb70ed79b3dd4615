/*
 * Builds the recordings list from the controller and replaces the whole body when loading, the
 * error, the call records or the compact density changes. rebuild() picks one of four bodies:
 * spinner, error, empty text or the scrolling list, where recordCard() lays out a call and
 * recordingPlayer() adds a player for each of its recordings. Playback does not pass through
 * rebuild(): each player watches the controller's playback observables and refreshes itself, so a
 * moving position leaves the cards and the scroll offset alone. Callbacks hold the controller
 * through QPointer and do nothing once it is gone.
 */
#include "presentation/screens/home/recording/recording_tab_content.h"

#include "core/locales/translate.h"
#include "core/utils/timezone_utils.h"
#include "presentation/screens/home/home_ports.h"
#include "presentation/screens/home/recording/recording_controller.h"
#include "presentation/theme/density_watch.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/app_scrollbar.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/hover_list_card.h"
#include "presentation/widgets/inline_player.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/pull_to_refresh.h"
#include "services/sip/cdr_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvane {

namespace {

constexpr char32_t kRecording = 0xE029;  // mic

QLabel* plainLabel(const QString& text, const QColor& color, int pixelSize, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Keeps the text literal, so a "<" in it is shown and not read as markup.
  label->setTextFormat(Qt::PlainText);
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  label->setFont(f);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
  return label;
}

// Takes the first value that is not empty, from phone number, DID and extension route, then swaps
// it for the cached display name when there is one. A record with only extension route 204 is
// looked up as 204, and shows 204 if no name is cached.
QString displayTitle(const CdrModel& record) {
  QString value = record.phoneNumber.value_or(QString());
  if (value.isEmpty()) value = record.didNumber.value_or(QString());
  if (value.isEmpty()) value = record.extensionRoute.value_or(QString());
  if (value.isEmpty()) return translate(QStringLiteral("Unknown"));
  const QString name = HomeNeighbours::current().cachedDisplayName(value);
  return name.isEmpty() ? value : name;
}

QString whenText(const CdrModel& record) {
  // The creation time wins over the call's start; with neither, the text is "--".
  const auto& moment = record.createdAt ? record.createdAt : record.callStartTime;
  return moment ? UserTimezoneDateTime::toUserDisplayDateTime(moment->toQDateTime()) : QStringLiteral("--");
}

QWidget* recordingPlayer(RecordingController& controller, const CdrModel& record, int index, QWidget* parent) {
  QPointer<RecordingController> c(&controller);
  // Without a record id the key falls back to id 0, so hasId below keeps such a row from counting
  // as current.
  const QString key = RecordingController::playKey(record.id.value_or(0), index);
  // The call's duration stands in for the recording's only when there is one; with several it
  // would not tell how long each is.
  const QString base = record.recordingUrls.size() == 1 ? record.formattedDuration() : QStringLiteral("--:--");
  const auto look = [c, key, base, hasId = record.id.has_value()] {
    InlinePlayerLook look;
    look.timeText = base;
    if (!c) return look;
    look.current = hasId && c->currentKey() == key;
    look.playing = c->playing();
    look.starting = c->starting();
    look.position = c->position();
    look.duration = c->duration();
    // Five seconds into a 70-second recording reads "00:05 / 01:10". Until the player reports a
    // length, duration is 0 and the second half is base.
    if (look.current)
      look.timeText = RecordingController::formatDuration(look.position) + QStringLiteral(" / ") +
                      (look.duration.count() > 0 ? RecordingController::formatDuration(look.duration) : base);
    return look;
  };
  auto* player = new InlinePlayer(
      look, [c, record, index] { if (c) c->togglePlay(record, index); },
      [c](std::chrono::milliseconds at) { if (c) c->seekAudio(at); }, parent);
  player->setObjectName(QStringLiteral("recordingPlayer"));
  // Every player follows the same five observables, since a change of currentKey concerns both the
  // row that loses it and the row that gains it.
  for (ObservableBase* o : std::initializer_list<ObservableBase*>{&controller.currentKey, &controller.playing,
                                                                 &controller.starting, &controller.duration,
                                                                 &controller.position})
    watch(o, player, [player] { player->refresh(); });
  return player;
}

QWidget* recordCard(RecordingController& controller, const CdrModel& record, HoverListCardPosition position,
                    bool compact, QWidget* parent) {
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  auto* mark = new QLabel(inner);
  const bool incoming = record.isIncoming();
  mark->setPixmap(
      icons::icon(incoming ? icons::callReceived : icons::callMade, incoming ? QColor(0x34, 0xC8, 0x5A) : Qt::white, 22)
          .pixmap(22, 22));
  header->addWidget(mark, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new ElidedLabel(displayTitle(record), 1, inner);
  QFont f = title->font();
  f.setPixelSize(compact ? 14 : 16);
  f.setWeight(QFont::Medium);
  title->setFont(f);
  title->setColor(Qt::white);
  title->setObjectName(QStringLiteral("recordingTitle"));
  texts->addWidget(title);
  // A record that is neither incoming nor outgoing is labelled "Call", beside the same icon as an
  // outgoing one.
  const QString direction = incoming ? translate(QStringLiteral("Incoming"))
                            : record.isOutgoing() ? translate(QStringLiteral("Outgoing"))
                                                  : translate(QStringLiteral("Call"));
  texts->addWidget(plainLabel(direction + QStringLiteral("  \u2022  ") + record.formattedDuration(), palette::muted(),
                              compact ? 11 : 12, inner));
  header->addLayout(texts, 1);
  header->addWidget(plainLabel(whenText(record), palette::muted(), compact ? 11 : 12, inner), 0, Qt::AlignTop);
  column->addLayout(header);
  const int count = static_cast<int>(record.recordingUrls.size());
  for (int i = 0; i < count; ++i) {
    // A single recording needs no caption; with two, indexes 0 and 1 are numbered 1 and 2.
    if (count >= 2) {
      auto* caption = plainLabel(translate(QStringLiteral("Recording")) + QStringLiteral(" %1").arg(i + 1),
                                 palette::muted(), 12, inner);
      caption->setObjectName(QStringLiteral("recordingCaption"));
      column->addWidget(caption);
    }
    column->addWidget(recordingPlayer(controller, record, i, inner));
  }
  return new HoverListCard(inner, nullptr, QMargins(12, 10, 12, 10), position, parent);
}

}  // namespace

RecordingTabContent::RecordingTabContent(RecordingController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("RecordingTabContent"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  auto* density = new DensityWatch(this, [this](DesktopDensity d) {
    // Other density changes are ignored, since compact is the only density value the list is built
    // from.
    if (d.compact == compact_) return;
    compact_ = d.compact;
    rebuild();
  });
  compact_ = density->density().compact;
  const auto changed = [this] { rebuild(); };
  watch(&controller_.loading, this, changed);
  watch(&controller_.errorText, this, changed);
  watch(&controller_.records().callRecords, this, changed);
  rebuild();
}

void RecordingTabContent::rebuild() {
  if (body_) {
    layout_->removeWidget(body_);
    body_->hide();
    // Deleted later because the refresh control inside this body may have led here:
    // fetchRecordings() sets loading before its first wait, and deleting at once could destroy a
    // widget whose handler is still running.
    body_->deleteLater();
  }
  cardCount_ = 0;
  // Counts all call records, not just those with recordings: the spinner shows only while none are
  // held, and a refresh keeps the present cards on show.
  const bool noRecords = controller_.records().callRecords().isEmpty();
  QPointer<RecordingController> c(&controller_);
  const auto refresh = [c] { if (c) c->fetchRecordings(); };
  if (controller_.loading() && noRecords) {
    body_ = new Loader(32, palette::accent(), this);
    body_->setObjectName(QStringLiteral("RecordingLoading"));
    layout_->addWidget(body_, 1, Qt::AlignCenter);
    return;
  }
  EmptyContent::Options empty;
  empty.icon = kRecording;
  empty.onRefresh = refresh;
  if (!controller_.errorText().isEmpty() && noRecords) {
    // The reason stays on show: an empty list would read as "no recordings" when none could be loaded.
    empty.title = translate(QStringLiteral("Failed to load recordings"));
    empty.subtitle = controller_.errorText();
  } else if (controller_.recordings().isEmpty()) {
    empty.title = translate(QStringLiteral("No Call Recordings"));
  } else {
    body_ = buildList();
    layout_->addWidget(body_, 1);
    return;
  }
  body_ = new EmptyContent(empty, this);
  body_->setObjectName(QStringLiteral("RecordingEmpty"));
  layout_->addWidget(body_, 1);
}

QWidget* RecordingTabContent::buildList() {
  const QList<CdrModel> shown = controller_.recordings();
  const bool compact = compact_;
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("RecordingList"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(DesktopDensity{.compact = compact}.listPadding());
  column->setSpacing(0);
  const int count = static_cast<int>(shown.size());
  for (int i = 0; i < count; ++i) column->addWidget(recordCard(controller_, shown[i], cardPositionOf(i, count), compact, content));
  // Takes up the spare height, so a few cards stay at the top.
  column->addStretch(1);
  scroll->setWidget(content);
  QPointer<RecordingController> c(&controller_);
  onPullPastTop(scroll, [c] { if (c) c->fetchRecordings(); });
  // Set only here after the reset in rebuild(), so the spinner, error and empty bodies report 0
  // cards.
  cardCount_ = count;
  return new AppScrollbar(scroll, this);
}

}  // namespace tolvane

/*
 * Builds the widgets for a contact's calls, voicemails and day breaks, and decides how wide they
 * are. A call tile is drawn once from the look computed for its record, and afterwards only its
 * border changes, as the pointer enters and leaves. A voicemail tile finds its voicemail by id,
 * and its player reads the controller's shared playback state again whenever that state changes.
 * The rest of a voicemail tile (transcript, progress line, request button) is read once at
 * construction, so showing a newer state there takes a new tile. Both tiles get their width from
 * one rule, which the owner applies again through fitWidth when the space changes.
 */
#include "presentation/screens/contact_details/contact_feed_tiles.h"

#include "core/extensions/on_datetime.h"
#include "core/locales/translate.h"
#include "core/utils/timezone_utils.h"
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/theme/icons.h"
#include "presentation/widgets/inline_player.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvane {
namespace {

// Writes a colour in style sheet form with its own opacity; the alpha byte of `argb` is dropped.
// For example 0xFF112336 with 0.16 gives "rgba(17, 35, 54, 0.16)".
QString rgba(quint32 argb, double alpha) {
  const QColor c = QColor::fromRgba(argb);
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// A missing time gives an empty string, which caption() turns into a hidden label.
QString timeUnder(const std::optional<DateTime>& at) {
  if (!at) return {};
  return OnDateTime::to12hourFormat(UserTimezoneDateTime::toUserTimezone(at->toQDateTime()));
}

// An empty text hides the label, so the layout gives it no height and leaves no gap under the
// bubble.
QLabel* caption(const QString& text, bool right, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(QStringLiteral("color: #7A8194; font-size: 11px;"));
  label->setAlignment(right ? Qt::AlignRight : Qt::AlignLeft);
  label->setVisible(!text.isEmpty());
  return label;
}

}  // namespace

// The outgoing case shares the return after the switch, so the function has a result for a value
// outside the listed kinds too. With no default label, the compiler can warn when a new kind is
// not handled here.
char32_t callTileIcon(CallTileKind kind) {
  switch (kind) {
    case CallTileKind::missed: return icons::phoneMissed;
    case CallTileKind::noAnswer: return icons::callMissedOutgoing;
    case CallTileKind::incoming: return icons::callReceived;
    case CallTileKind::outgoing: break;
  }
  return icons::callMade;
}

// Integer arithmetic, then the limits: 500 gives 390, 600 gives 468 and is cut to 420, and 200
// gives 156 and is raised to `low`. `low` must not exceed 420, since std::clamp needs its bounds
// in order.
int contactTileWidth(int available, int low) {
  if (available <= 0) return 280;
  return std::clamp(available * 78 / 100, low, 420);
}

ContactDaySeparator::ContactDaySeparator(const QString& label, QWidget* parent) : QLabel(label, parent) {
  setObjectName(QStringLiteral("contactDaySeparator"));
  setStyleSheet(QStringLiteral("color: white; background: rgba(255, 255, 255, 0.08); border-radius: 12px; "
                               "padding: 4px 12px; font-size: 11px; font-weight: 600;"));
}

CallRecordTile::CallRecordTile(const CdrModel& record, std::function<void()> onTap, int available, QWidget* parent)
    : QFrame(parent), onTap_(std::move(onTap)) {
  const CallTileLook look = callTileLook(record);
  // Kept as a member because the hover border is drawn from it long after `look` is gone.
  accent_ = look.accent;
  fitWidth(available);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  bubble_ = new QFrame(this);
  // The name lets the style sheet address this frame alone; without the selector the border and
  // background would reach the labels inside as well.
  bubble_->setObjectName(QStringLiteral("callBubble"));
  bubble_->setCursor(Qt::PointingHandCursor);
  // The bubble's exact colour decides the text colours: this one background gets dark text, and
  // other backgrounds get white. A changed light colour in the look has to be changed here too.
  const bool light = look.bubble == 0xFFF8F8F8;
  // One corner is nearly square to show the side the bubble belongs to: bottom right for a
  // right-aligned call, top left otherwise.
  const QString corners = look.alignRight ? QStringLiteral("border-radius: 16px; border-bottom-right-radius: 4px;")
                                          : QStringLiteral("border-radius: 16px; border-top-left-radius: 4px;");
  // The rule is left open on purpose: paintBorder() adds the border and the closing brace, so this
  // string is not a valid style sheet by itself.
  baseStyle_ = QStringLiteral("#callBubble { background: %1; %2 ").arg(QColor::fromRgba(look.bubble).name(), corners);
  auto* row = new QHBoxLayout(bubble_);
  row->setContentsMargins(12, 10, 12, 10);
  badge_ = new QLabel(bubble_);
  badge_->setObjectName(QStringLiteral("callIcon"));
  badge_->setFixedSize(32, 32);
  badge_->setAlignment(Qt::AlignCenter);
  // The call icons point the other way in a right-to-left layout.
  QPixmap glyph = icons::pixmap(callTileIcon(look.kind), 16, QColor::fromRgba(look.accent), devicePixelRatioF());
  if (layoutDirection() == Qt::RightToLeft) glyph = glyph.transformed(QTransform().scale(-1, 1));
  badge_->setPixmap(glyph);
  badge_->setStyleSheet(QStringLiteral("background: %1; border-radius: 16px;")
                            .arg(rgba(look.accent, look.alignRight ? 0.16 : 0.22)));
  row->addWidget(badge_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  title_ = new QLabel(look.title, bubble_);
  title_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(light ? "#112336" : "white"));
  subtitle_ = new QLabel(look.subtitle, bubble_);
  subtitle_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(light ? "#6C7278" : "rgba(255,255,255,0.55)"));
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  column->addWidget(bubble_);
  // The creation time comes first and the call's start time stands in for it; with neither, the
  // caption is hidden.
  column->addWidget(caption(timeUnder(record.createdAt ? record.createdAt : record.callStartTime), look.alignRight, this));
  // This first call is what gives the bubble its background and corners; until then `baseStyle_`
  // has not been applied.
  paintBorder(false);
}

void CallRecordTile::fitWidth(int available) { setFixedWidth(contactTileWidth(available, 160)); }

// The border stays one pixel wide when it is not shown and just turns transparent, so hovering
// does not shift the bubble's contents.
void CallRecordTile::paintBorder(bool hovered) {
  bubble_->setStyleSheet(baseStyle_ + QStringLiteral("border: 1px solid %1; }")
                                          .arg(hovered ? rgba(accent_, 0.45) : QStringLiteral("transparent")));
}

void CallRecordTile::enterEvent(QEnterEvent* event) {
  QFrame::enterEvent(event);
  paintBorder(true);
}

void CallRecordTile::leaveEvent(QEvent* event) {
  QFrame::leaveEvent(event);
  paintBorder(false);
}

// The event position and the bubble's geometry are both in the tile's coordinates, so they compare
// directly. A release over the time caption, outside the bubble or with another button does
// nothing, and an empty callback is allowed.
void CallRecordTile::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && bubble_->geometry().contains(event->position().toPoint()) && onTap_) onTap_();
}

VoicemailTile::VoicemailTile(ContactDetailsController& controller, qint64 voicemailId, int available, QWidget* parent)
    : QFrame(parent), controller_(controller), id_(voicemailId) {
  fitWidth(available);
  const QList<VoicemailModel>& list = controller.voicemails().voicemails.value();
  const auto found = std::find_if(list.begin(), list.end(), [&](const VoicemailModel& v) { return v.id == voicemailId; });
  // An id no longer in the list leaves a tile with a width but no content. The player, button and
  // transcript getters then return null, as they also do when their part does not apply.
  if (found == list.end()) return;
  // A copy, because the callbacks below keep the voicemail while the controller's list may be
  // replaced under them.
  const VoicemailModel vm = *found;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* bubble = new QFrame(this);
  bubble->setObjectName(QStringLiteral("voicemailBubble"));
  bubble->setStyleSheet(QStringLiteral("#voicemailBubble { background: #233548; border-radius: 16px; border-top-left-radius: 4px; }"
                                       "QLabel { color: white; }"));
  auto* inside = new QVBoxLayout(bubble);
  inside->setContentsMargins(12, 10, 12, 10);
  auto* title = new QLabel(QStringLiteral("\u2709  ") + translate(QStringLiteral("Voicemail")), bubble);
  title->setStyleSheet(QStringLiteral("font-weight: 600;"));
  inside->addWidget(title);
  if (!vm.media.isEmpty()) {
    // The callbacks keep a plain pointer to the controller, so it has to outlive the tile.
    ContactDetailsController* c = &controller_;
    player_ = new InlinePlayer(
        [c, vm] {
          // Playback state is shared by the voicemails, so it counts for this tile only when the
          // playing id is its own. Otherwise the look falls back to idle with zero position and
          // duration.
          const bool current = c->player().playingVoicemailId.value() == vm.id;
          InlinePlayerLook look;
          look.current = current;
          look.playing = current && c->player().isVoicemailPlaying.value();
          look.starting = current && c->player().isVoicemailLoading.value();
          look.position = current ? c->player().voicemailPosition.value() : std::chrono::milliseconds(0);
          look.duration = current ? c->player().voicemailDuration.value() : std::chrono::milliseconds(0);
          // The clip's own length serves the idle text, "--:--" when it is not above zero.
          // Milliseconds are cut to whole seconds before formatting: 65400 ms is passed on as 65.
          const auto clip = std::chrono::duration_cast<std::chrono::milliseconds>(vm.clipDuration());
          look.timeText = current ? callDurationText(look.position.count() / 1000) + QStringLiteral(" / ") +
                                        callDurationText(look.duration.count() / 1000)
                                  : clip.count() > 0 ? callDurationText(clip.count() / 1000) : QStringLiteral("--:--");
          return look;
        },
        [c, vm] { [[maybe_unused]] auto play = c->player().playVoicemail(vm); },
        [c](std::chrono::milliseconds to) { c->player().seekAudio(to); }, bubble);
    inside->addWidget(player_);
    // A change of the playing id matters to the tile that loses playback as well as the one that
    // gains it, so the id is watched along with the state, position and duration.
    for (const ObservableBase* source : std::initializer_list<const ObservableBase*>{
             &c->player().playingVoicemailId, &c->player().isVoicemailPlaying, &c->player().isVoicemailLoading, &c->player().voicemailPosition,
             &c->player().voicemailDuration})
      watch(source, this, [this] { refreshPlayer(); });
  }
  // Who received it, the transcript, and the request for one.
  const VoicemailMedia* media = vm.media.isEmpty() ? nullptr : &vm.media.first();
  const QString text = media ? media->transcriptionText.trimmed() : QString();
  // Busy covers both a request this controller has under way and a transcription the media itself
  // reports.
  const bool busy = controller.voicemails().transcribing.value().contains(vm.id) || (media && media->isTranscribing());
  // The request is offered only when there is a media id, no transcript yet and nothing in
  // progress, so the button does not appear beside a transcript or the progress line.
  const bool offer = vm.canTranscribe && media && media->id && text.isEmpty() && !busy;
  const QString receivedBy = vm.receivedByName.value_or(QString()).trimmed();
  if (!receivedBy.isEmpty())
    inside->addWidget(new QLabel(translate(QStringLiteral("receivedBy"), {{QStringLiteral("name"), receivedBy}}), bubble));
  if (!text.isEmpty()) {
    transcript_ = new QLabel(text, bubble);
    transcript_->setWordWrap(true);
    inside->addWidget(transcript_);
  }
  if (busy) inside->addWidget(new QLabel(translate(QStringLiteral("transcribing")), bubble));
  if (offer) {
    transcribe_ = new QToolButton(bubble);
    transcribe_->setText(translate(QStringLiteral("transcribe")));
    transcribe_->setCursor(Qt::PointingHandCursor);
    transcribe_->setStyleSheet(QStringLiteral("QToolButton { color: #64B5F6; background: transparent; border: none; }"));
    ContactDetailsController* c = &controller_;
    // The click starts the request and does not wait for it; the tile itself does not change when
    // the answer comes.
    connect(transcribe_, &QToolButton::clicked, this, [c, vm] { [[maybe_unused]] auto t = c->voicemails().transcribe(vm); });
    inside->addWidget(transcribe_, 0, Qt::AlignLeft);
  }
  column->addWidget(bubble);
  column->addWidget(caption(timeUnder(vm.createdAt), false, this));
}

// The lower limit is 200 against the call tile's 160: with 200 available, 78 % is 156, so this
// tile takes 200 and a call tile 160.
void VoicemailTile::fitWidth(int available) { setFixedWidth(contactTileWidth(available, 200)); }

// There is no player when the voicemail was not found or has no media.
void VoicemailTile::refreshPlayer() {
  if (player_) player_->refresh();
}

}  // namespace tolvane

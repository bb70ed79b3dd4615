/*
 * Shows the live transcript of a call and keeps the newest text in view for a reader who is at the
 * end. The sheet watches the engine's transcript and listening state, and refreshBody() picks one
 * of three pages: the list, a waiting page with a Refresh button, or a listening page with a
 * loader. The list reuses one bubble per segment and decides before each update whether to scroll.
 * Scrolling waits for the next frame, because the scroll range is only right once the new text has
 * been laid out.
 */
#include "presentation/screens/call/voice_transcription_sheet.h"

#include "presentation/navigation/motion.h"
#include "presentation/navigation/navigator.h"
#include "presentation/screens/call/call_controller.h"
#include "presentation/widgets/sheet_frame.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/app_scrollbar.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/text_button.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tolvane {
namespace {

// Within this distance of the end the reader counts as following the newest text.
constexpr int kBottomSlackPx = 24;
// Passed through motion::duration(), and a result of zero or less makes the list jump instead of
// glide.
constexpr int kScrollMs = 220;

// Runs fn after the next frame, or on the next pass of the event loop when there is no main
// navigator. The QPointer drops the call if the context widget is gone by then, so fn may capture
// that widget.
void afterFrame(QWidget* context, std::function<void()> fn) {
  auto guarded = [guard = QPointer<QWidget>(context), fn = std::move(fn)] {
    if (guard) fn();
  };
  if (Navigator* nav = Navigator::main())
    nav->afterNextFrame(std::move(guarded));
  else
    QTimer::singleShot(0, context, std::move(guarded));
}

}  // namespace

// Tells whether an update brought something new at the end. Any change in length counts, and so
// does a changed last segment, which is how a line still being spoken grows. With five segments
// before and after and only the third corrected, the result is false and the view stays still.
bool shouldStickToBottom(const QList<CallTranscriptionSegment>& before, const QList<CallTranscriptionSegment>& after) {
  if (after.isEmpty()) return false;
  if (before.isEmpty() || before.size() != after.size()) return true;
  return before.last() != after.last();
}

TranscriptionBubble::TranscriptionBubble(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TranscriptionBubble"));
  // A QWidget subclass does not paint a style sheet background by itself; this attribute makes it
  // do so.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#TranscriptionBubble { background: %1; border-radius: 14px; }").arg(palette::surface().name()));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 10, 14, 12);
  column->setSpacing(4);
  speaker_ = new QLabel(this);
  speaker_->setTextFormat(Qt::PlainText);
  speaker_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 700; letter-spacing: 0.6px;")
                              .arg(palette::success().name()));
  text_ = new QLabel(this);
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(speaker_);
  column->addWidget(text_);
}

// Bubbles are reused by position, so a call may bring a different segment or turn a provisional
// one final. Both styles are written out in full, so that nothing of the former one remains.
void TranscriptionBubble::setSegment(const CallTranscriptionSegment& segment) {
  speaker_->setText(segment.speakerLabel());
  text_->setText(segment.text);
  // Text still being spoken reads as provisional.
  text_->setStyleSheet(segment.isFinal ? QStringLiteral("color: white; font-size: 15px; font-style: normal;")
                                       : QStringLiteral("color: rgba(255,255,255,184); font-size: 15px; font-style: italic;"));
}

TranscriptionList::TranscriptionList(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("TranscriptionScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* content = new QWidget;
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(0, 0, 0, 8);
  column_->setSpacing(12);
  // The stretch stays the last item and pushes a short transcript to the top. setSegments()
  // inserts new bubbles in front of it.
  column_->addStretch();
  // The content has its layout by now, as QScrollArea expects, and the scroll area takes ownership
  // of it.
  scroll_->setWidget(content);
  layout->addWidget(new AppScrollbar(scroll_, this));
  animation_ = new QVariantAnimation(this);
  animation_->setEasingCurve(QEasingCurve::OutCubic);
  connect(animation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { scroll_->verticalScrollBar()->setValue(value.toInt()); });
}

// With a maximum of 1000, any value from 976 up counts as the bottom. A list too short to scroll
// has maximum 0 and counts as well.
bool TranscriptionList::isAtBottom() const {
  const QScrollBar* bar = scroll_->verticalScrollBar();
  return bar->value() >= bar->maximum() - kBottomSlackPx;
}

// Brings the bubbles in line with the segments: surplus ones are deleted from the end, missing
// ones added, and each is then filled again. Whether to scroll is worked out at the top, from the
// old segments and the old scroll position, because new text makes the range longer and would make
// a reader at the end look scrolled up. A running animation counts as following, since the bar is
// then still on its way down.
void TranscriptionList::setSegments(const QList<CallTranscriptionSegment>& segments) {
  const bool first = !shown_;
  const bool stick = shouldStickToBottom(segments_, segments);
  // A reader who scrolled up to earlier lines keeps their place.
  const bool following = first || isAtBottom() || animation_->state() == QAbstractAnimation::Running;
  segments_ = segments;
  shown_ = true;
  while (bubbles_.size() > segments.size()) delete bubbles_.takeLast();
  while (bubbles_.size() < segments.size()) {
    auto* bubble = new TranscriptionBubble(scroll_->widget());
    // The index count() - 1 is that of the stretch, so the bubble lands after the other bubbles
    // and before the stretch.
    column_->insertWidget(column_->count() - 1, bubble);
    bubbles_.append(bubble);
  }
  for (qsizetype i = 0; i < segments.size(); ++i) bubbles_[i]->setSegment(segments[i]);
  // The first fill jumps to the end without animation. Later updates glide there, and only if the
  // end changed and the reader was following.
  if (first)
    scheduleScrollToBottom(false);
  else if (stick && following)
    scheduleScrollToBottom(true);
}

// Both passes read the scroll range anew, so the second one corrects the target or leaves the bar
// where it already is.
void TranscriptionList::scheduleScrollToBottom(bool animated) {
  // The second pass catches the height that the first frame's layout added.
  afterFrame(this, [this, animated] {
    scrollToBottom(animated);
    afterFrame(this, [this, animated] { scrollToBottom(animated); });
  });
}

void TranscriptionList::scrollToBottom(bool animated) {
  QScrollBar* bar = scroll_->verticalScrollBar();
  if (!bar) return;
  const int target = bar->maximum();
  const int ms = animated ? motion::duration(kScrollMs) : 0;
  // Stopped before either branch: an older animation would go on writing its own values over the
  // jump, and a new one has to start from where the bar stands now.
  animation_->stop();
  if (ms <= 0 || bar->value() == target) {
    bar->setValue(target);
    return;
  }
  animation_->setDuration(ms);
  animation_->setStartValue(bar->value());
  animation_->setEndValue(target);
  animation_->start();
}

VoiceTranscriptionSheet::VoiceTranscriptionSheet(CallController& controller, std::function<void()> onClose,
                                                 QWidget* parent)
    : SheetFrame(QStringLiteral("VoiceTranscriptionSheet"), {}, parent), controller_(&controller) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 14, 20, 12);
  column->setSpacing(14);

  addDragHandle(column, this);
  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  auto* icon = new QLabel(this);
  icon->setPixmap(icons::pixmap(icons::recordVoiceOver, 26, palette::success(), devicePixelRatioF()));
  header->addWidget(icon);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  auto* title = new QLabel(QStringLiteral("Voice Transcription"), this);
  title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: 600;"));
  titles->addWidget(title);
  remote_ = new ElidedLabel({}, 1, this);
  remote_->setColor(palette::muted());
  titles->addWidget(remote_);
  header->addLayout(titles, 1);
  close_ = new QPushButton(this);
  close_->setObjectName(QStringLiteral("TranscriptionClose"));
  close_->setFlat(true);
  close_->setCursor(Qt::PointingHandCursor);
  close_->setIcon(icons::icon(icons::close, palette::white(), 22));
  connect(close_, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
    if (onClose) onClose();
  });
  header->addWidget(close_, 0, Qt::AlignTop);
  column->addLayout(header);

  // The stack comes before the pages because buildEmptyState() uses it as their parent.
  body_ = new QStackedWidget(this);
  list_ = new TranscriptionList(body_);
  // Fills refresh_ through the last argument, so this call has to run before the button is
  // connected below.
  waiting_ = buildEmptyState(QStringLiteral("Waiting for transcription. Speak on the call or tap Refresh."), false,
                             &refresh_);
  listening_ = buildEmptyState(QStringLiteral("AI is listening. Transcription will appear here shortly."), true,
                               nullptr);
  // The cast gives the braced list a single element type.
  for (QWidget* page : {static_cast<QWidget*>(list_), waiting_, listening_}) body_->addWidget(page);
  column->addWidget(body_, 1);
  connect(refresh_, &QPushButton::clicked, this, [this] {
    if (controller_) controller_->refreshTranscription();
  });

  const CallEngine& engine = controller.engine();
  // The connections are kept so that the destructor can cut them. The call state watch gives the
  // remote name its first text through runNow, while the body gets its first page from the
  // refreshBody() call that follows.
  watches_ = {watch(&engine.transcript(), this, [this] { refreshBody(); }),
              watch(&engine.isTranscriptListening(), this, [this] { refreshBody(); }),
              watch(&engine.callState(), this, [this] {
                if (controller_) remote_->setText(controller_->remoteDisplay());
              }, /*runNow=*/true)};
  refreshBody();
}

VoiceTranscriptionSheet::~VoiceTranscriptionSheet() {
  // The session stops while the widget base is destroyed (on its "destroyed"), and what that changes must not
  // reach this half-destroyed sheet.
  for (const QMetaObject::Connection& c : watches_) QObject::disconnect(c);
}

// Builds a centred page with an icon and a text, plus a loader if progress is set. The Refresh
// button is made only when the caller passes a place to store it. The stretches at both ends keep
// the content in the middle of the height.
QWidget* VoiceTranscriptionSheet::buildEmptyState(const QString& text, bool progress, QPushButton** button) {
  auto* state = new QWidget(body_);
  auto* column = new QVBoxLayout(state);
  column->setSpacing(12);
  column->addStretch();
  auto* icon = new QLabel(state);
  icon->setPixmap(icons::pixmap(icons::recordVoiceOver, 40, palette::muted(), devicePixelRatioF()));
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* label = new QLabel(text, state);
  label->setObjectName(QStringLiteral("TranscriptionEmptyText"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(palette::muted().name()));
  column->addWidget(label);
  if (progress) column->addWidget(new Loader(24, palette::success(), state), 0, Qt::AlignHCenter);
  if (button) {
    *button = makeTextButton(QStringLiteral("Refresh"), palette::success(), state);
    column->addWidget(*button, 0, Qt::AlignHCenter);
  }
  column->addStretch();
  return state;
}

// Existing text wins over the listening state, so the loader page shows only while there are no
// segments. When the transcript becomes empty only the page changes; the list keeps its bubbles
// until the next segments replace them.
void VoiceTranscriptionSheet::refreshBody() {
  if (!controller_) return;
  const CallEngine& engine = controller_->engine();
  const QList<CallTranscriptionSegment>& segments = engine.transcript().value();
  if (!segments.isEmpty()) {
    list_->setSegments(segments);
    body_->setCurrentWidget(list_);
    return;
  }
  body_->setCurrentWidget(engine.isTranscriptListening().value() ? listening_ : waiting_);
}

QWidget* VoiceTranscriptionSheet::shownBody() const { return body_->currentWidget(); }

// The height is stored first because sizeHint() reads it. updateGeometry() then tells the parent
// layout that the hint has changed.
void VoiceTranscriptionSheet::setWindowHeight(int height) {
  windowHeight_ = height;
  setMaximumHeight(sizeHint().height());
  updateGeometry();
}

// The height is a fixed share of the window and not the content's own, so the sheet does not grow
// or shrink as text arrives. Until a positive window height is known it is 560; only the width
// comes from the content.
QSize VoiceTranscriptionSheet::sizeHint() const {
  const QSize natural = QWidget::sizeHint();
  const int cap = windowHeight_ > 0 ? int(windowHeight_ * kHeightShare) : 560;
  return {natural.width(), cap};
}

}  // namespace tolvane

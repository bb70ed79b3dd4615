/*
 * Runs the bubble as a frameless window that stays on top at the top right of the primary screen.
 * Snapshots arrive over a channel into `current`; each change updates the card at once and then,
 * from the event loop, picks a slide in, a resize or a slide out. Slides and resizes take turns
 * through `busy_`, as they all move the same window. The window can be deleted during any wait, so
 * the coroutines hold a guarded pointer and test it before touching members again. start() must
 * run before any message can arrive.
 */
#include "presentation/desktop/call_bubble/call_bubble_window.h"

#include "core/clock.h"
#include "core/exception/describe_exception.h"
#include "core/utils/app_logger.h"
#include "presentation/desktop/call_bubble/call_bubble_card.h"
#include "services/desktop_call_bubble/second_windows.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvane {
namespace {

constexpr QSize kIncomingBase(380, 220);
constexpr QSize kActiveBase(380, 318);
constexpr QSize kMinLimit(320, 160);
constexpr QSize kMaxLimit(560, 640);
// Gap to the top and right edges, also added to the slide's travel so that the window ends fully
// past its resting place.
constexpr int kEdge = 16;
constexpr int kBusyCheckMs = 16;
// Time per slide step: 16 steps take at least 224 ms on the way in, 14 steps 196 ms on the way
// out.
constexpr int kStepMs = 14;
constexpr int kSlideInSteps = 16;
constexpr int kSlideOutSteps = 14;
constexpr int kModeSwitchMs = 280;
constexpr int kHoverSettleMs = 220;
const QColor kBackground(0x0E, 0x16, 0x27);

QSize modeBaseSize(bool incoming) { return incoming ? kIncomingBase : kActiveBase; }

// One cubic segment from (0, 0) to (1, 1); progress outside 0..1 is clamped to the ends.
double bezier(double t, QPointF c1, QPointF c2) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
  return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

}  // namespace

double easeOutCubic(double t) { return bezier(t, {0.215, 0.61}, {0.355, 1.0}); }
double easeInCubic(double t) { return bezier(t, {0.55, 0.055}, {0.675, 0.19}); }

// Prefers the body's own wish over its laid-out height, and treats 120 or less as not yet
// measured. With 8 pixels added, a wish of 250 gives 258 and 700 is capped at 640; a wish of 100
// with 200 laid out gives 208, and if both are too small the base is used.
int callBubbleContentHeight(int intrinsic, int laidOut, int base) {
  const int h = intrinsic > 120 ? intrinsic : laidOut;
  if (h > 120) return std::clamp(h + 8, kMinLimit.height(), kMaxLimit.height());
  return base;
}

// Top right of the first usable area: a 380x220 window in a 1920x1040 work area at the origin
// lands at (1524, 16). An empty work area falls back to the display's size, and without either the
// window goes to (40, 40).
QRect callBubbleRestingRect(QSize size, const std::optional<QRect>& workArea, const std::optional<QRect>& display) {
  QRect area;
  if (workArea && workArea->width() > 0 && workArea->height() > 0) area = *workArea;
  else if (display && display->width() > 0 && display->height() > 0) area = QRect(QPoint(0, 0), display->size());
  else return QRect(QPoint(40, 40), size);
  return QRect(QPoint(area.x() + area.width() - size.width() - kEdge, area.y() + kEdge), size);
}

QRect callBubbleScreenRect(bool incoming, std::optional<QSize> size) {
  const QSize s = size.value_or(modeBaseSize(incoming));
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return callBubbleRestingRect(s, std::nullopt, std::nullopt);
  return callBubbleRestingRect(s, screen->availableGeometry(), screen->geometry());
}

CallBubbleWindow::CallBubbleWindow(qint64 windowId, WindowChannels& channels)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      windowId_(windowId),
      channels_(channels) {
  setObjectName(QStringLiteral("CallBubbleWindow"));
  setWindowTitle(QStringLiteral("Tolvane Call"));
  // Showing the bubble must not take keyboard focus from what the user is working in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kBackground);
  setPalette(pal);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  card_ = new CallBubbleCard({.invoke = [this](const QString& action) { invoke(action); },
                              .growForSecondaryControls = [this] { return growForSecondaryControls(); },
                              .hugAfterHoverAnimation = [this] { hugAfterHoverAnimation(); }},
                             this);
  card_->hide();
  column->addWidget(card_);
  // Set before the connection is made, so the initial hidden value does not run onSnapshot().
  current.set(CallBubbleSnapshot::hidden());
  connect(&current, &ObservableBase::changed, this, [this] { onSnapshot(); });
}

CallBubbleWindow::~CallBubbleWindow() {
  // A window that never started has set no handlers, and clearing the channels would remove those
  // of another window.
  if (!started_) return;
  channels_.setHandler(callBubbleStateChannel(), {});
  channels_.setHandler(windowMethodChannel(windowId_), {});
}

void CallBubbleWindow::start() {
  if (started_) return;
  started_ = true;
  const QPointer<CallBubbleWindow> self(this);
  channels_.setHandler(windowMethodChannel(windowId_), [self](QString method, QVariant) -> QCoro::Task<QVariant> {
    if (!self) throw ChannelError(ChannelError::Kind::NoHandler, QStringLiteral("bubble window gone"));
    return self->onWindowMethod(std::move(method));
  });
  channels_.setHandler(callBubbleStateChannel(), [self](QString method, QVariant argument) -> QCoro::Task<QVariant> {
    if (method != QLatin1String("sync")) throw ChannelError::notImplemented(method);
    // A map that cannot be read fails the call and leaves the current snapshot.
    if (self && argument.typeId() == QMetaType::QVariantMap)
      self->current.set(CallBubbleSnapshot::fromJson(argument.toMap()));
    co_return true;
  });
  // Parked where the slide-in starts, beyond the right edge: a display that ignores window opacity would
  // otherwise draw the first call's card at the resting place, and take clicks there, until the slide moved
  // it away (a click on Accept in that moment was lost).
  const QRect rest = callBubbleScreenRect(true);
  fixSize(kIncomingBase);
  place(rest.translated(rest.width() + kEdge, 0), 0.0);
  showWithoutFocus();
  blur();
  // Sent last: the handlers are in place, so a snapshot sent in reply can be received.
  invoke(QStringLiteral("ready"));
}

QCoro::Task<QVariant> CallBubbleWindow::onWindowMethod(QString method) {
  if (method == QLatin1String("window_close")) {
    close();
    // Deletion is deferred to the event loop, so this coroutine can still finish and answer the
    // caller.
    deleteLater();
  } else if (method == QLatin1String("window_hide")) {
    co_await slideOut();
  } else if (method == QLatin1String("window_blur")) {
    blur();
  } else {
    throw ChannelError::notImplemented(method);
  }
  co_return true;
}

// Nobody waits for the result. The inner coroutine takes its values as parameters because captures
// would die with the temporary lambda at the end of the statement; it doesn't use the window, so
// it may outlive it, but the channels must still exist.
void CallBubbleWindow::invoke(const QString& action) {
  // The next snapshot shows the effect; a failure is logged, so that a lost action leaves a trace.
  [](WindowChannels& channels, QString action) -> QCoro::Task<> {
    try {
      co_await channels.invoke(callBubbleActionsChannel(), action);
    } catch (const std::exception& e) {
      logWarning(QStringLiteral("[CallBubbleWindow] action ") + action + QStringLiteral(" failed"),
                 {.error = describeException(e)});
    }
  }(channels_, action);
}

void CallBubbleWindow::onSnapshot() {
  const CallBubbleSnapshot s = current.value();
  // Keeps the last visible snapshot, so the card goes on showing the ended call while the window
  // slides out.
  if (s.visible) lastVisible_ = s;
  if (lastVisible_) {
    card_->setSnapshot(*lastVisible_);
    card_->show();
  }
  // A card on its way out takes no clicks.
  card_->setAttribute(Qt::WA_TransparentForMouseEvents, !s.visible);
  // After the frame, with the snapshot current then.
  QMetaObject::invokeMethod(
      this, [this] { onModeOrVisibility(current.value()); }, Qt::QueuedConnection);
}

// Runs at most one branch per snapshot; one that changes only, say, the duration matches none. The
// remembered mode and waiting state are updated before the first wait, so a snapshot arriving
// during an animation is compared with the newest state and doesn't start the same change twice.
QCoro::Task<> CallBubbleWindow::onModeOrVisibility(CallBubbleSnapshot s) {
  const QPointer<CallBubbleWindow> self(this);
  if (s.visible && !shown_) {
    shown_ = true;
    lastMode_ = s.incoming;
    lastWaiting_ = s.hasWaitingCaller();
    co_await slideIn();
  } else if (s.visible && lastMode_ != s.incoming) {
    // The active body is the taller one, so the window grows to 318 before the switch settles;
    // going to incoming, it is only fitted afterwards.
    const bool toActive = lastMode_.value_or(false) && !s.incoming;
    lastMode_ = s.incoming;
    lastWaiting_ = s.hasWaitingCaller();
    if (toActive) co_await setWindowSize(kActiveBase);
    if (!self) co_return;
    co_await delay(kModeSwitchMs);
    if (self) co_await hugContent();
  } else if (s.visible && lastWaiting_ != s.hasWaitingCaller()) {
    lastWaiting_ = s.hasWaitingCaller();
    co_await hugContent();
  } else if (!s.visible && shown_) {
    shown_ = false;
    lastMode_.reset();
    lastWaiting_.reset();
    co_await slideOut();
  }
}

// The width is fixed by the mode; only the height follows the body, asked for that width if its
// text wraps.
QSize CallBubbleWindow::contentSize(const CallBubbleSnapshot& s) const {
  const QSize base = modeBaseSize(s.incoming);
  QWidget* body = card_->body();
  if (!body) return base;
  const int intrinsic = body->hasHeightForWidth() ? body->heightForWidth(base.width()) : body->sizeHint().height();
  return {base.width(), callBubbleContentHeight(intrinsic, body->height(), base.height())};
}

// The opacity is remembered so that a later resize can move the window without changing it.
void CallBubbleWindow::place(QRect geometry, double opacity) {
  setGeometry(geometry);
  opacity_ = opacity;
  setWindowOpacity(opacity);
  Q_EMIT placed(geometry, opacity);
}

// Needed before any change of size, since fixSize() leaves minimum and maximum equal and Qt would
// hold the geometry to them.
void CallBubbleWindow::relaxLimits() {
  setMinimumSize(kMinLimit);
  setMaximumSize(kMaxLimit);
}

void CallBubbleWindow::fixSize(QSize size) {
  setMinimumSize(size);
  setMaximumSize(size);
}

void CallBubbleWindow::showWithoutFocus() {
  if (isVisible()) return;
  show();
  blur();
}

void CallBubbleWindow::blur() {
  if (QWidget* focused = focusWidget()) focused->clearFocus();
}

// Polls until the window is free, then claims it; there is no wait between the test and the claim,
// so two waiters can't both get it. False means the window is gone. The holder must clear `busy_`
// itself and must not call another taker meanwhile, or it would wait for itself forever.
QCoro::Task<bool> CallBubbleWindow::takeBusy() {
  const QPointer<CallBubbleWindow> self(this);
  while (busy_) {
    co_await delay(kBusyCheckMs);
    if (!self) co_return false;
  }
  busy_ = true;
  co_return true;
}

QCoro::Task<> CallBubbleWindow::setWindowSize(QSize size) {
  const QPointer<CallBubbleWindow> self(this);
  if (!co_await takeBusy()) co_return;
  // Keeps the top left corner; both base sizes are 380 wide, so the right edge stays put as well.
  const QRect target(geometry().topLeft(), size);
  if (std::abs(width() - size.width()) > 1 || std::abs(height() - size.height()) > 1) {
    relaxLimits();
    place(target, opacity_);
  }
  fixSize(size);
  showWithoutFocus();
  busy_ = false;
}

QCoro::Task<> CallBubbleWindow::hugContent() {
  const QPointer<CallBubbleWindow> self(this);
  // Gives the layout a moment to settle before measuring; the call may end meanwhile, hence the
  // second look at visibility.
  co_await delay(kBusyCheckMs);
  if (self && current.value().visible) co_await setWindowSize(contentSize(current.value()));
}

void CallBubbleWindow::hugAfterHoverAnimation() {
  [](QPointer<CallBubbleWindow> self) -> QCoro::Task<> {
    co_await delay(kHoverSettleMs);
    if (self) co_await self->hugContent();
  }(this);
}

// Only ever grows: a height of 258 becomes 318, while 400 is left alone.
QCoro::Task<> CallBubbleWindow::growForSecondaryControls() {
  if (height() >= kActiveBase.height()) co_return;
  co_await setWindowSize(kActiveBase);
}

QCoro::Task<> CallBubbleWindow::slideIn() {
  const QPointer<CallBubbleWindow> self(this);
  co_await delay(kBusyCheckMs);
  if (!self || !current.value().visible) co_return;
  if (!co_await takeBusy()) co_return;
  // Measured after the wait for `busy_`, so size and place fit the snapshot current now, not the
  // one that asked for the slide.
  const QSize size = contentSize(current.value());
  const QRect target = callBubbleScreenRect(current.value().incoming, size);
  const int travel = target.width() + kEdge;
  relaxLimits();
  place(target.translated(travel, 0), 0.0);
  showWithoutFocus();
  for (int i = 1; i <= kSlideInSteps; ++i) {
    const double t = easeOutCubic(double(i) / kSlideInSteps);
    // With a travel of 396, t = 0.75 puts the window 99 pixels right of its target at opacity
    // 0.75.
    place(QRect(QPoint(target.left() + qRound((1 - t) * travel), target.top()), size), t);
    co_await delay(kStepMs);
    if (!self) co_return;
  }
  place(target, 1.0);
  fixSize(size);
  busy_ = false;
}

QCoro::Task<> CallBubbleWindow::slideOut() {
  const QPointer<CallBubbleWindow> self(this);
  // A hide message and a hidden snapshot can both ask for this; the second waits for the first, so
  // both return with the window gone.
  if (slidingOut_) {
    // Join the one running.
    while (self && slidingOut_) co_await delay(kBusyCheckMs);
    co_return;
  }
  slidingOut_ = true;
  co_await runSlideOut();
  if (self) slidingOut_ = false;
}

QCoro::Task<> CallBubbleWindow::runSlideOut() {
  const QPointer<CallBubbleWindow> self(this);
  if (!co_await takeBusy()) co_return;
  if (isVisible()) {
    // Starts from wherever the window is now, not from the computed resting place.
    const QRect start = geometry();
    const int travel = start.width() + kEdge;
    relaxLimits();
    for (int i = 1; i <= kSlideOutSteps; ++i) {
      const double t = easeInCubic(double(i) / kSlideOutSteps);
      place(start.translated(qRound(t * travel), 0), 1 - t);
      co_await delay(kStepMs);
      if (!self) co_return;
    }
  }
  hideInvisible();
  busy_ = false;
  // A new call may have come in during the slide; then its snapshot and card are kept for the next
  // slide in.
  if (!current.value().visible) {
    lastVisible_.reset();
    card_->hide();
  }
}

void CallBubbleWindow::hideInvisible() {
  opacity_ = 0;
  setWindowOpacity(0);
  hide();
}

}  // namespace tolvane

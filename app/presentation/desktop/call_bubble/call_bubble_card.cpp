/*
 * Draws the call bubble's card and swaps its content between a body for a ringing call and one for
 * a running call. Snapshots flow down: the card picks the body by the incoming flag, creates it if
 * needed, cross-fades from the other and hands the snapshot on. Clicks flow back up as action
 * names through ops_.invoke. The active body also follows the pointer: it has the window grown
 * before it shows the second row of controls, and drops that row after a delay. Replaced widgets
 * are hidden and deleted later, because one of their own events may still be running.
 */
#include "presentation/desktop/call_bubble/call_bubble_card.h"

#include "core/locales/translate.h"
#include "presentation/navigation/motion.h"
#include "presentation/desktop/call_bubble/call_bubble_buttons.h"
#include "presentation/screens/call/call_controls.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/network_signal_bars.h"
#include "presentation/widgets/waiting_call_banner.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QWindow>

namespace tolvane {
namespace {

// Grace time after the pointer leaves; coming back within it stops the timer and keeps the second
// row open.
constexpr int kCollapseDelayMs = 250;

// A widget that may be under the mouse goes hidden first, then later: Qt's synthetic enter/leave on hiding needs
// it whole, and deleting the widget the mouse is over (the Accept the user just clicked) crashed the program.
void retire(QWidget* widget) {
  // Null is accepted because there may be nothing to replace: hint_, for one, is null while the
  // second row is shown.
  if (!widget) return;
  widget->hide();
  widget->deleteLater();
}
constexpr int kCrossFadeMs = 280;
const QColor kGreen = palette::argb(0xFF34C85A);
const QColor kRed = palette::argb(0xFFFF5D5D);

QLabel* textLine(QWidget* parent, const char* name, int pixelSize, const QColor& colour, int weight, bool wrap = false) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  // A caller name that contains HTML tags is shown literally instead of being rendered.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  // HexArgb keeps the alpha channel in the colour name; without it the dimmed white lines would
  // come out opaque.
  label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3; background: transparent;")
                           .arg(colour.name(QColor::HexArgb))
                           .arg(pixelSize)
                           .arg(weight));
  return label;
}

// At most two lines: the label wraps and is held to two lines' height.
void limitToTwoLines(QLabel* label) {
  label->setWordWrap(true);
  // With a line spacing of 20 the cap is 20 * 2 + 2 = 42 px. Text beyond it is clipped without an
  // ellipsis.
  label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
}

// The text is cut for the given width at the time of the call, so the tooltip carries it in full.
void setElided(QLabel* label, const QString& text, int width) {
  label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, width));
  label->setToolTip(text);
}

// Pressing and dragging the header moves the bubble window.
class DragHandle : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    // The window system takes over the move, so no mouse-move handling is needed here. The handle
    // is null until the window has been created natively, and a press then does nothing.
    if (QWindow* w = window()->windowHandle()) w->startSystemMove();
  }
};

class BubbleAvatar : public QWidget {
 public:
  BubbleAvatar(char32_t icon, QWidget* parent) : QWidget(parent), icon_(icon) { setFixedSize(56, 56); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 48 px disc leaves 4 px of the widget free on each side for the glow. The glow is at full
    // strength up to 0.75 * 28 = 21 px from the centre and gone at 28, so only its fading part,
    // from 24 px outwards, shows around the opaque disc.
    const QRectF circle(4, 4, 48, 48);
    QRadialGradient glow(circle.center(), 28);
    glow.setColorAt(0.75, palette::withOpacity(kGreen, 0.28));
    glow.setColorAt(1.0, palette::withOpacity(kGreen, 0.0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(rect());
    p.setBrush(palette::argb(0xFF123A2A));
    p.drawEllipse(circle);
    p.setPen(kGreen);
    p.setFont(icons::font(24));
    p.drawText(circle, Qt::AlignCenter, icons::glyph(icon_));
  }

 private:
  char32_t icon_;
};

// The header both bodies share: a drag handle with the avatar, a column of text lines (green first line,
// the name, the number), the signal bars and the open-app button; the caller adds what follows.
struct BubbleHeader {
  // These pointers own nothing: the widgets are children of the drag handle or of the body, so the
  // struct can be a short-lived local.
  DragHandle* widget;
  QHBoxLayout* row;
  QVBoxLayout* texts;
  QLabel* first;
  QLabel* name;
  QLabel* number;
  NetworkSignalBars* bars;
  BubbleIconButton* openApp;
};

BubbleHeader buildHeader(QWidget* body, char32_t avatarIcon, const char* firstLineName, std::function<void()> openApp) {
  BubbleHeader h;
  h.widget = new DragHandle(body);
  h.row = new QHBoxLayout(h.widget);
  h.row->setContentsMargins(0, 0, 0, 0);
  h.row->setSpacing(10);
  h.row->addWidget(new BubbleAvatar(avatarIcon, h.widget), 0, Qt::AlignTop);
  h.texts = new QVBoxLayout;
  h.texts->setSpacing(2);
  h.first = textLine(h.widget, firstLineName, 12, kGreen, 600);
  h.name = textLine(h.widget, "BubbleName", 16, Qt::white, 700);
  limitToTwoLines(h.name);
  h.number = textLine(h.widget, "BubbleNumber", 13, palette::withOpacity(Qt::white, 0.7), 400);
  for (QLabel* l : {h.first, h.name, h.number}) h.texts->addWidget(l);
  // The stretch of 1 gives the spare width to the texts, which keeps the bars and buttons,
  // including those a caller appends, at the right edge.
  h.row->addLayout(h.texts, 1);
  h.bars = new NetworkSignalBars(0, 16, {}, h.widget);
  h.row->addWidget(h.bars, 0, Qt::AlignTop);
  // The alpha of 20 selects BubbleIconButton's light look; an opaque fill such as kRed gets the
  // shadowed one.
  h.openApp = new BubbleIconButton(bubble_icons::openInFull, QStringLiteral("Open app"), 36, QColor(255, 255, 255, 20),
                                   std::move(openApp), h.widget);
  h.row->addWidget(h.openApp, 0, Qt::AlignTop);
  return h;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(palette::withOpacity(Qt::white, 0.08).name(QColor::HexArgb)));
  return line;
}

}  // namespace

// ---- incoming ----

IncomingBubbleBody::IncomingBubbleBody(const CallBubbleCardOps& ops, QWidget* parent) : QWidget(parent), ops_(ops) {
  setObjectName(QStringLiteral("IncomingBubbleBody"));
  // Builds the click handler for an action name. The handler keeps only the pointer to the name,
  // so the name must outlive the button, as a string literal does.
  const auto send = [this](const char* action) { return [this, action] { ops_.invoke(QLatin1String(action)); }; };
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 12, 12);
  column->setSpacing(10);

  const BubbleHeader header = buildHeader(this, icons::phone, "BubbleHeading", send("openApp"));
  heading_ = header.first;
  name_ = header.name;
  number_ = header.number;
  bars_ = header.bars;
  openApp_ = header.openApp;
  column->addWidget(header.widget);

  actions_ = new QWidget(this);
  auto* actionsColumn = new QVBoxLayout(actions_);
  actionsColumn->setContentsMargins(0, 0, 0, 0);
  actionsColumn->setSpacing(10);
  actionsColumn->addWidget(divider(actions_));
  auto* buttons = new QHBoxLayout;
  decline_ = new BubbleRoundAction(translate(QStringLiteral("Decline")), kRed, icons::callEnd, Qt::white, send("reject"),
                                   actions_);
  // The slot has the same fixed size as a BubbleRoundAction, so exchanging the button inside it
  // does not shift Decline and Accept.
  silenceSlot_ = new QWidget(actions_);
  silenceSlot_->setFixedSize(72, 70);
  accept_ = new BubbleRoundAction(translate(QStringLiteral("Accept")), kGreen, icons::phone, Qt::white, send("answer"),
                                  actions_);
  buttons->addStretch();
  buttons->addWidget(decline_);
  buttons->addStretch();
  buttons->addWidget(silenceSlot_);
  buttons->addStretch();
  buttons->addWidget(accept_);
  buttons->addStretch();
  actionsColumn->addLayout(buttons);
  column->addWidget(actions_);
  column->addStretch();
}

void IncomingBubbleBody::setSnapshot(const CallBubbleSnapshot& s) {
  setElided(heading_, s.heading, 220);
  heading_->setVisible(!s.heading.isEmpty());
  // While the call cannot be answered, a hint takes the place of the name, and the number and the
  // buttons are hidden.
  name_->setText(s.cannotAnswer ? translate(QStringLiteral("finishActiveCallToAnswerHint")) : s.displayName);
  const bool numberLine = !s.cannotAnswer && s.showNumber && s.number;
  number_->setText(numberLine ? *s.number : QString());
  number_->setVisible(numberLine);
  bars_->setLevel(s.networkQualityBars);
  actions_->setVisible(!s.cannotAnswer);

  // The middle button changes face when silenced but always sends the same action.
  const QString label = translate(s.silenced ? QStringLiteral("Silenced") : QStringLiteral("Silence"));
  // The label tells which face is showing, so repeated snapshots keep the same button along with
  // its hover state, and only a changed label replaces it. The old one is retired because the
  // change may follow from a click on it.
  if (!silence_ || silence_->label() != label) {
    retire(silence_);
    silence_ = s.silenced ? new BubbleRoundAction(label, palette::argb(0xFF2A3547), bubble_icons::volumeOff,
                                                  palette::withOpacity(Qt::white, 0.55),
                                                  [this] { ops_.invoke(QStringLiteral("silence")); }, silenceSlot_)
                          : new BubbleRoundAction(label, palette::argb(0xFF2A3547), icons::volumeUp, Qt::white,
                                                  [this] { ops_.invoke(QStringLiteral("silence")); }, silenceSlot_);
    // A child added to a parent that is already visible stays hidden until it is shown, and the
    // slot has no layout that would do so.
    silence_->show();
  }
}

// ---- active ----

ActiveBubbleBody::ActiveBubbleBody(const CallBubbleCardOps& ops, QWidget* parent) : QWidget(parent), ops_(ops) {
  setObjectName(QStringLiteral("ActiveBubbleBody"));
  const auto send = [this](const char* action) { return [this, action] { ops_.invoke(QLatin1String(action)); }; };
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 12, 10);
  column->setSpacing(10);

  const BubbleHeader header = buildHeader(this, bubble_icons::phoneInTalk, "BubbleStatus", send("openApp"));
  status_ = header.first;
  name_ = header.name;
  number_ = header.number;
  bars_ = header.bars;
  openApp_ = header.openApp;
  from_ = textLine(header.widget, "BubbleFrom", 11, palette::withOpacity(Qt::white, 0.5), 400);
  header.texts->addWidget(from_);
  end_ = new BubbleIconButton(icons::callEnd, translate(QStringLiteral("End call")), 40, kRed, send("hangup"), header.widget);
  header.row->addWidget(end_, 0, Qt::AlignTop);
  column->addWidget(header.widget);

  // The banner is given the action that Decline sends for a ringing call, whereas the end button
  // sends "hangup".
  banner_ = new WaitingCallBanner(send("reject"), /*compact=*/true, this);
  column->addWidget(banner_);
  column->addWidget(divider(this));
  controlsArea_ = new QVBoxLayout;
  controlsArea_->setSpacing(4);
  column->addLayout(controlsArea_);
  column->addStretch();
  // Comes last because it adds to controlsArea_, and setSnapshot relies on the controls_ it
  // creates.
  rebuildControls();
}

void ActiveBubbleBody::rebuildControls() {
  // The hidden widgets take no room in the layout while they wait for deletion, so the new
  // controls can be added at once.
  retire(controls_);
  retire(hint_);
  // With the second row open no new hint follows, and the old pointer would be retired again by
  // the next rebuild, after its widget is gone.
  hint_ = nullptr;
  const auto send = [this](const char* action) { return [this, action] { ops_.invoke(QLatin1String(action)); }; };
  controls_ = new CallControls({.mute = send("mute"),
                                .hold = send("hold"),
                                .transfer = send("openTransfer"),
                                .keypad = send("openKeypad"),
                                .transcription = send("openTranscription"),
                                .speaker = send("speaker")},
                               /*compact=*/true, /*secondRow=*/expanded_, this);
  controlsArea_->addWidget(controls_);
  if (!expanded_) {
    hint_ = new BubbleMoreControlsHint(this);
    controlsArea_->addWidget(hint_, 0, Qt::AlignHCenter);
  }
  // The new controls know nothing of the call yet, so the last snapshot is applied to them. The
  // microphone level is scaled from hundredths: 40 becomes 0.4.
  controls_->setState(snapshot_.isMuted, snapshot_.isOnHold, snapshot_.isSpeakerOn, snapshot_.micLevel / 100.0);
}

void ActiveBubbleBody::setSnapshot(const CallBubbleSnapshot& s) {
  // Kept because a hover can rebuild the controls between two snapshots.
  snapshot_ = s;
  status_->setText(s.statusText);
  name_->setText(s.displayName);
  const bool numberLine = s.showNumber && s.number;
  number_->setText(numberLine ? *s.number : QString());
  number_->setVisible(numberLine);
  // The line needs an outgoing call and a heading that is both present and not empty; the presence
  // test must precede the dereference.
  const bool fromLine = s.isOutgoing && s.fromHeading && !s.fromHeading->isEmpty();
  from_->setText(fromLine ? *s.fromHeading : QString());
  from_->setVisible(fromLine);
  bars_->setLevel(s.networkQualityBars);
  banner_->setCaller(s.waitingCallerName.value_or(QString()), s.waitingCallerNumber);
  banner_->setVisible(s.hasWaitingCaller());
  controls_->setState(s.isMuted, s.isOnHold, s.isSpeakerOn, s.micLevel / 100.0);
}

void ActiveBubbleBody::enterEvent(QEnterEvent*) { pointerEntered(); }
void ActiveBubbleBody::leaveEvent(QEvent*) { pointerLeft(); }

void ActiveBubbleBody::pointerEntered() {
  // A collapse still pending from an earlier leave is cancelled first. A collapsed body then
  // starts to expand; one that is expanded or still growing only has the window fitted again.
  collapse_.stop();
  hovering_ = true;
  if (!expanded_ && !growing_) expand();
  else if (ops_.hugAfterHoverAnimation) ops_.hugAfterHoverAnimation();
}

QCoro::Task<> ActiveBubbleBody::expand() {
  // The body may be deleted while the window grows, for instance when the card switches to a
  // ringing call. The QPointer is then null and no member may be touched after the await.
  const QPointer<ActiveBubbleBody> self(this);
  // Blocks a second expansion if the pointer leaves and returns during the growth.
  growing_ = true;
  if (ops_.growForSecondaryControls) co_await ops_.growForSecondaryControls();
  if (!self) co_return;
  growing_ = false;
  // The pointer may have left during the growth, and the second row then stays closed. The fit
  // below still runs, because the collapse timer returns early when expanded_ is false and would
  // leave the window too large.
  if (hovering_) setExpanded(true);
  if (ops_.hugAfterHoverAnimation) ops_.hugAfterHoverAnimation();
}

void ActiveBubbleBody::pointerLeft() {
  hovering_ = false;
  collapse_.start(kCollapseDelayMs, [this] {
    // Nothing is left to undo if the pointer is back or the second row never opened.
    if (hovering_ || !expanded_) return;
    setExpanded(false);
    if (ops_.hugAfterHoverAnimation) ops_.hugAfterHoverAnimation();
  });
}

void ActiveBubbleBody::setExpanded(bool expanded) {
  // An unchanged state returns early, which spares the controls a needless rebuild.
  if (expanded_ == expanded) return;
  expanded_ = expanded;
  rebuildControls();
}

// ---- card ----

CallBubbleCard::CallBubbleCard(CallBubbleCardOps ops, QWidget* parent) : QWidget(parent), ops_(std::move(ops)) {
  setObjectName(QStringLiteral("CallBubbleCard"));
  auto* stack = new QStackedLayout(this);
  // Both bodies must be visible during a cross-fade; the default mode shows only the current one.
  stack->setStackingMode(QStackedLayout::StackAll);
  stack->setContentsMargins(0, 0, 0, 0);
}

// Null until the first snapshot. Once setSnapshot returns, exactly one of the two pointers is set.
QWidget* CallBubbleCard::body() const {
  if (incoming_) return incoming_;
  return active_;
}

void CallBubbleCard::setSnapshot(const CallBubbleSnapshot& s) {
  if (s.incoming) {
    if (!incoming_) {
      incoming_ = new IncomingBubbleBody(ops_, this);
      crossFade(incoming_, active_);
      // The old body lives on as a child widget until its fade ends but gets no more snapshots.
      // Switching back during the fade creates a new one.
      active_ = nullptr;
    }
    incoming_->setSnapshot(s);
  } else {
    if (!active_) {
      active_ = new ActiveBubbleBody(ops_, this);
      crossFade(active_, incoming_);
      incoming_ = nullptr;
    }
    active_->setSnapshot(s);
  }
}

// The body going out stays on top of the one coming in until it has faded, then goes.
void CallBubbleCard::crossFade(QWidget* in, QWidget* out) {
  auto* stack = static_cast<QStackedLayout*>(layout());
  stack->addWidget(in);
  if (!out) return;
  const int ms = motion::duration(kCrossFadeMs);
  // With a duration of zero there is nothing to animate, so the old body goes at once and no
  // opacity effect is installed.
  if (ms == 0) {
    retire(out);
    return;
  }
  // The outgoing body lies above the new one while it fades, so clicks have to pass through it to
  // the new buttons.
  out->setAttribute(Qt::WA_TransparentForMouseEvents);
  const auto fade = [ms](QWidget* w, double from, double to, QEasingCurve::Type curve) {
    // The widget takes ownership of its effect, and the animation is the widget's child, so both
    // go with it if it is deleted early.
    auto* effect = new QGraphicsOpacityEffect(w);
    effect->setOpacity(from);
    w->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", w);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(ms);
    animation->setEasingCurve(curve);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
  };
  auto* inFade = fade(in, 0.0, 1.0, QEasingCurve::OutCubic);
  // At full opacity the effect is no longer needed; setting null deletes it and lets the body
  // paint directly again. Naming the body as context drops the call if it is destroyed first.
  connect(inFade, &QAbstractAnimation::finished, in, [in] { in->setGraphicsEffect(nullptr); });
  auto* outFade = fade(out, 1.0, 0.0, QEasingCurve::InCubic);
  connect(outFade, &QAbstractAnimation::finished, out, [out] { retire(out); });
  out->raise();
}

void CallBubbleCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The gradient runs from corner to corner, so its slant follows the card's proportions as the
  // window grows and shrinks.
  QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
  gradient.setColorAt(0, palette::argb(0xFF15243A));
  gradient.setColorAt(1, palette::argb(0xFF0E1627));
  p.fillRect(rect(), gradient);
}

}  // namespace tolvane

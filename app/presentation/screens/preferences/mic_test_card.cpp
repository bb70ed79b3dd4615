/*
 * Draws the microphone test card and turns its button clicks into calls on the settings
 * controller. The card keeps no test state of its own: a change in a watched observable schedules
 * render(), which throws the old body away and builds a new one from the controller's current
 * values. The badge, meter and progress bar therefore take their values in the constructor and
 * have no setters. A click only asks the controller to act, and the card follows when the
 * observables change.
 */
#include "presentation/screens/preferences/mic_test_card.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "core/locales/translate.h"
#include "presentation/screens/preferences/mic_test_clip.h"
#include "presentation/screens/preferences/settings_controller.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/screens/preferences/batched_watch.h"

namespace tolvane {
namespace {

constexpr char32_t kEqualizerGlyph = 0xE01D;
constexpr char32_t kRecordGlyph = 0xE061;
constexpr char32_t kStopGlyph = 0xE047;
constexpr char32_t kHeadphonesGlyph = 0xF01F;

QColor green() { return palette::argb(0xFF34C85A); }
QColor red() { return palette::argb(0xFFFF5D5D); }
QColor amber() { return palette::argb(0xFFFFC107); }
QColor orange() { return palette::argb(0xFFD74127); }

// Keeps the alpha channel, as "#AARRGGBB". Plain name() would drop it, and the faint fills and
// borders below would turn opaque.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

QLabel* micLabel(const QString& value, QWidget* parent, int size, int weight, const QColor& color) {
  auto* l = new QLabel(value, parent);
  l->setFont(themeFont(size, weight));
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color)));
  return l;
}

// The circular badge: a green halo that grows with the level behind a 36 x 36 tile, drawn as one widget.
class MicBadge : public QWidget {
 public:
  MicBadge(bool active, double level, QWidget* parent) : QWidget(parent), active_(active), level_(level) {
    setObjectName(QStringLiteral("MicTestBadge"));
    setFixedSize(48, 48);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    if (active_) {
      // The halo's diameter runs from 36, hidden behind the tile, to 48, the widget's full size.
      // Level 0.5 gives 42 pixels at opacity 0.2.
      const double halo = 36 + 12 * level_;
      p.setBrush(palette::withOpacity(green(), 0.1 + 0.2 * level_));
      p.drawEllipse(centre, halo / 2, halo / 2);
    }
    const QRectF tile(centre.x() - 18, centre.y() - 18, 36, 36);
    p.setBrush(active_ ? palette::withOpacity(green(), 0.18) : palette::withOpacity(palette::white(), 0.08));
    // Radius 18 is half the tile's side, which makes the active tile a circle; at rest it is a
    // rounded square.
    p.drawRoundedRect(tile, active_ ? 18 : 10, active_ ? 18 : 10);
    const QPixmap icon = icons::pixmap(active_ ? kEqualizerGlyph : icons::mic, 20, active_ ? green() : palette::white(),
                                       devicePixelRatioF());
    p.drawPixmap(QPointF(centre.x() - 10, centre.y() - 10), icon);
  }

 private:
  bool active_;
  double level_;
};

// A pill-shaped button of the test; a small spinner takes the icon's place while busy.
QPushButton* testButton(const QString& name, bool active, bool busy, bool enabled, const QString& text,
                        char32_t glyph, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(name);
  // The caption is a child label, not the button's own text, so assistive technology gets the name
  // from here.
  button->setAccessibleName(text);
  button->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  button->setEnabled(enabled);
  const QColor ink = active ? red() : palette::white();
  button->setStyleSheet(
      active ? QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 18px; }")
                   .arg(css(palette::withOpacity(red(), 0.14)), css(palette::withOpacity(red(), 0.55)))
             : QStringLiteral("QPushButton { background: %1; border: none; border-radius: 18px; }").arg(css(orange())));
  button->setFixedHeight(36);
  auto* line = new QHBoxLayout(button);
  line->setContentsMargins(14, 0, 16, 0);
  line->setSpacing(6);
  if (busy) {
    auto* spinner = new Loader(14, palette::white(), button);
    spinner->setObjectName(QStringLiteral("MicTestSpinner"));
    line->addWidget(spinner);
  } else {
    auto* icon = new QLabel(button);
    icon->setPixmap(icons::pixmap(glyph, 18, ink, parent->devicePixelRatioF()));
    icon->setStyleSheet(QStringLiteral("background: transparent;"));
    line->addWidget(icon);
  }
  auto* caption = micLabel(text, button, 13, 600, ink);
  caption->setObjectName(QStringLiteral("MicTestButtonText"));
  line->addWidget(caption);
  // The effect covers the child icon and caption too, so a disabled button dims as a whole.
  auto* fade = new QGraphicsOpacityEffect(button);
  fade->setOpacity(enabled ? 1.0 : 0.45);
  button->setGraphicsEffect(fade);
  // QPushButton works out its size hint from its own text and icon, both empty here, and ignores
  // the layout inside it. Without this minimum the caption could be squeezed.
  button->setMinimumWidth(line->sizeHint().width());
  return button;
}

}  // namespace

MicLevelMeter::MicLevelMeter(double level, QWidget* parent) : QWidget(parent), level_(level) {
  setObjectName(QStringLiteral("MicTestLevel"));
  setFixedHeight(14);
  setMinimumWidth(kSegments * 4);
}

// Rounds the level to the nearest segment: segment k lights from (k - 0.5) / 28 on. Level 0.3 is
// 8.4 segments and lights 8, 0.31 is 8.68 and lights 9. The thresholds rise with k, so the last
// match is the count; a level under about 0.018 lights none.
int MicLevelMeter::litSegments(double level) {
  int lit = 0;
  for (int k = 1; k <= kSegments; ++k)
    if (level >= (k - 0.5) / kSegments) lit = k;
  return lit;
}

void MicLevelMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double gap = 3;
  // The 27 gaps come off the width first. A meter 361 wide leaves 280, so each segment is 10 wide.
  const double w = (width() - gap * (kSegments - 1)) / kSegments;
  const int lit = litSegments(level_);
  for (int k = 1; k <= kSegments; ++k) {
    // The colour belongs to the segment's place, not to the level: 1 to 18 are green, 19 to 23
    // amber, 24 to 28 red. Unlit segments share one faint white.
    const double share = double(k) / kSegments;
    const QColor on = share > 0.85 ? red() : share > 0.65 ? amber() : green();
    p.setPen(Qt::NoPen);
    p.setBrush(k <= lit ? on : palette::withOpacity(palette::white(), 0.07));
    p.drawRoundedRect(QRectF((k - 1) * (w + gap), 0, w, height()), 2, 2);
  }
}

// The clamp keeps the bar inside its track when the position runs past the length. 1500 of 6000 ms
// gives 0.25.
MicPlayProgress::MicPlayProgress(qint64 positionMs, qint64 lengthMs, QWidget* parent)
    : QWidget(parent), fraction_(lengthMs > 0 ? std::clamp(double(positionMs) / double(lengthMs), 0.0, 1.0) : 0.0) {
  setObjectName(QStringLiteral("MicTestProgress"));
  setFixedHeight(4);
}

void MicPlayProgress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(palette::withOpacity(palette::white(), 0.08));
  p.drawRoundedRect(rect(), 2, 2);
  p.setBrush(orange());
  p.drawRoundedRect(QRectF(0, 0, width() * fraction_, height()), 2, 2);
}

// Recording is tested before playing, so it wins if both are set. Playing at 1500 of a 6200 ms
// clip reads "0:01 / 0:06"; at rest the clip's length stands alone.
QString MicTestCard::clockLabel(qint64 clipMs, qint64 elapsedMs, bool playing, qint64 positionMs, bool recording) {
  if (recording) return mic_test::clockText(elapsedMs);
  if (playing) return mic_test::clockText(positionMs) + QStringLiteral(" / ") + mic_test::clockText(clipMs);
  return mic_test::clockText(clipMs);
}

MicTestCard::MicTestCard(SettingsController& controller, QWidget* parent) : QWidget(parent), controller_(&controller) {
  setObjectName(QStringLiteral("MicTestCard"));
  // A QWidget subclass does not paint its style sheet's background without this attribute, so the
  // card's fill and border would be missing.
  setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // The column layout has to exist before render() runs, since render() adds the body to it. With
  // the card as context, a redraw still queued when the card is destroyed is dropped.
  watchBatched({
           &controller.isRecording, &controller.isPlaying, &controller.hasClip, &controller.isStarting,
           &controller.inputLevel, &controller.elapsedMs, &controller.playPositionMs, &controller.clipDurationMs,
           &controller.callStatus()},
               this, [this] { render(); });
  render();
}

// The controller may already be gone, hence the check. The stop is started but not awaited, which
// a destructor cannot do.
MicTestCard::~MicTestCard() {
  if (controller_) [[maybe_unused]] auto stopping = controller_->stopMicTest();
}

void MicTestCard::render() {
  if (!controller_) return;
  SettingsController& c = *controller_;
  // Read once, so that every part of this draw is built from the same state.
  const bool R = c.isRecording(), P = c.isPlaying(), H = c.hasClip(), S = c.isStarting(), B = c.isCallBusy();
  const bool highlighted = R || P || S;
  // The id selector confines the fill and border to the card; a bare rule would also reach its
  // child widgets.
  setStyleSheet(highlighted ? QStringLiteral("#MicTestCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                                  .arg(css(palette::withOpacity(green(), 0.06)), css(palette::withOpacity(green(), 0.35)))
                            : QStringLiteral("#MicTestCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                                  .arg(css(palette::withOpacity(palette::argb(0xFF112336), 0.6)),
                                       css(palette::withOpacity(palette::white(), 0.06))));
  // Deleting the body takes its buttons, labels and their connections along, and Qt removes it
  // from the layout. On the first call it is null, which delete accepts. A click does not delete
  // its own button here, because the redraw waits for a later turn of the event loop.
  delete body_;
  body_ = new QWidget(this);
  body_->setStyleSheet(QStringLiteral("background: transparent;"));
  layout()->addWidget(body_);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(10);

  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  top->addWidget(new MicBadge(R, R ? c.inputLevel() : 0.0, body_), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(micLabel(translate(QStringLiteral("micTest")), body_, 14, 600, palette::white()));
  if (R || P || H) {
    auto* clock = micLabel(clockLabel(c.clipDurationMs(), c.elapsedMs(), P, c.playPositionMs(), R), body_, 13, 600,
                           R ? red() : palette::white());
    clock->setObjectName(QStringLiteral("MicTestClock"));
    texts->addWidget(clock);
  }
  // The order is the priority: a running call hides the other hints, even while a test is
  // recording or playing.
  const QString hintKey = B   ? QStringLiteral("micTestUnavailableDuringCall")
                          : R ? QStringLiteral("micTestActiveHint")
                          : P ? QStringLiteral("micTestPlayingHint")
                          : H ? QStringLiteral("micTestReadyHint")
                              : QStringLiteral("micTestIdleHint");
  auto* hint = micLabel(translate(hintKey), body_, 12, 400, palette::muted());
  hint->setObjectName(QStringLiteral("MicTestHint"));
  hint->setWordWrap(true);
  hint->setMaximumHeight(hint->fontMetrics().lineSpacing() * 2 + 2);
  texts->addWidget(hint);
  top->addLayout(texts, 1);

  QPointer<SettingsController> guard = controller_;
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  // Play appears only when there is a clip and nothing is running; a call or a pending start
  // leaves it visible but disabled.
  if (H && !R && !P) {
    QPushButton* play = testButton(QStringLiteral("MicTestPlay"), false, false, !B && !S,
                                   translate(QStringLiteral("micTestPlay")), icons::playArrow, body_);
    connect(play, &QPushButton::clicked, this, [guard] { if (guard) [[maybe_unused]] auto t = guard->playRecording(); });
    buttons->addWidget(play);
  }
  const bool live = R || P;
  // During a call the button works only as Stop: a running test can be ended, but no new one
  // begun.
  QPushButton* main = testButton(QStringLiteral("MicTestMain"), live, S, B ? live : true,
                                 translate(live ? QStringLiteral("micTestStop") : QStringLiteral("micTestRecord")),
                                 live ? kStopGlyph : kRecordGlyph, body_);
  // `live` is captured by value, so a click does what the button's caption says even if the state
  // changed before the redraw. The guard turns it into nothing once the controller is gone.
  connect(main, &QPushButton::clicked, this, [guard, live] {
    if (!guard) return;
    if (live) [[maybe_unused]] auto t = guard->stopMicTest();
    else [[maybe_unused]] auto t = guard->startRecording();
  });
  buttons->addWidget(main);
  top->addLayout(buttons);
  top->setAlignment(buttons, Qt::AlignVCenter);
  column->addLayout(top);

  // The headphones tip stays as long as a clip exists; the meter belongs to recording and the
  // progress bar to playback.
  if (R || H || P) {
    if (R) column->addWidget(new MicLevelMeter(c.inputLevel(), body_));
    if (P) column->addWidget(new MicPlayProgress(c.playPositionMs(), c.clipDurationMs(), body_));
    auto* tip = new QHBoxLayout;
    tip->setSpacing(8);
    auto* icon = new QLabel(body_);
    icon->setPixmap(icons::pixmap(R ? icons::mic : kHeadphonesGlyph, 16, palette::muted(), devicePixelRatioF()));
    tip->addWidget(icon);
    auto* tipText = micLabel(translate(QStringLiteral("micTestHeadphonesTip")), body_, 12, 400, palette::muted());
    tipText->setWordWrap(true);
    tip->addWidget(tipText, 1);
    column->addLayout(tip);
  }
}

}  // namespace tolvane

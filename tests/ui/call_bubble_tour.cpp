/*
 * Takes one bubble window through three states and hands it to the visitor at each. The snapshots
 * are set directly on the window's current value, with no channels involved, and a virtual clock
 * runs on after each so that the window has settled before it is looked at. Motion is off during
 * the tour and gets its earlier setting back at the end.
 */
#include "call_bubble_tour.h"

#include "core/clock.h"
#include "presentation/navigation/motion.h"
#include "presentation/desktop/call_bubble/call_bubble_card.h"
#include "presentation/desktop/call_bubble/call_bubble_window.h"

#include <QCoreApplication>

namespace tolvane::test {
namespace {

CallBubbleSnapshot ringing() {
  CallBubbleSnapshot s;
  s.visible = true;
  s.incoming = true;
  s.heading = QStringLiteral("Support queue · Harbor Office");
  s.displayName = QStringLiteral("Dana Whitfield");
  s.number = QStringLiteral("+12025550143");
  s.showNumber = true;
  s.statusText = QStringLiteral("Incoming call");
  s.networkQualityBars = 3;
  return s;
}

CallBubbleSnapshot running() {
  CallBubbleSnapshot s;
  s.visible = true;
  s.displayName = QStringLiteral("Front Desk");
  s.number = QStringLiteral("+15550100");
  s.showNumber = true;
  s.statusText = QStringLiteral("12:34");
  s.isOutgoing = true;
  s.fromHeading = QStringLiteral("Dialing from Harbor Office");
  // 12 * 60 + 34, in step with the status text above.
  s.durationSeconds = 754;
  s.networkQualityBars = 2;
  s.micLevel = 45;
  return s;
}

}  // namespace

void tourCallBubble(const std::function<void(const QString& stop, QWidget& window)>& visit) {
  const bool motionWas = motion::enabled();
  motion::setEnabled(false);
  {
    ScopedVirtualClock clock;
    CallBubbleWindow window(-1);
    const auto pass = [&] {
      // 80 steps of 16 ms give each state 1280 ms of virtual time.
      for (int i = 0; i < 80; ++i) {
        QCoreApplication::processEvents();
        clock->advance(16);
      }
      QCoreApplication::processEvents();
    };
    window.current.set(ringing());
    pass();
    visit(QStringLiteral("call_bubble_incoming"), window);
    window.current.set(running());
    pass();
    visit(QStringLiteral("call_bubble_active"), window);
    auto waiting = running();
    waiting.waitingCallerName = QStringLiteral("Pat Lane");
    waiting.waitingCallerNumber = QStringLiteral("+13125550187");
    window.current.set(waiting);
    // Called directly, since no real pointer is over the window.
    window.card()->activeBody()->pointerEntered();
    pass();
    visit(QStringLiteral("call_bubble_expanded"), window);
    window.hide();
  }
  motion::setEnabled(motionWas);
}

}  // namespace tolvane::test

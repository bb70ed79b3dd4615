// The card's forms offscreen: what each mode shows and what each control sends.

#include "core/clock.h"
#include "presentation/navigation/motion.h"
#include "presentation/desktop/call_bubble/call_bubble_buttons.h"
#include "presentation/desktop/call_bubble/call_bubble_card.h"
#include "presentation/screens/call/call_controls.h"
#include "presentation/screens/call/control_button.h"
#include "presentation/widgets/waiting_call_banner.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

namespace tolvane {
namespace {

CallBubbleSnapshot incoming() {
  CallBubbleSnapshot s;
  s.visible = true;
  s.incoming = true;
  s.heading = "Sales";
  s.displayName = "Ada Lovelace";
  s.number = "+15550100";
  s.showNumber = true;
  s.statusText = "Incoming call";
  s.networkQualityBars = 3;
  return s;
}

CallBubbleSnapshot active() {
  CallBubbleSnapshot s;
  s.visible = true;
  s.displayName = "Grace Hopper";
  s.number = "+15550111";
  s.showNumber = true;
  s.statusText = "01:05";
  s.fromHeading = "Dialing from Support";
  return s;
}

class CallBubbleCardTest : public ::testing::Test {
 protected:
  void SetUp() override { motion::setEnabled(false); }
  void TearDown() override { motion::setEnabled(true); }

  // Lets the virtual clock and the event queue run `ms` of bubble time.
  void pass(qint64 ms) {
    test::settleEvents();
    clock->advance(ms);
    test::settleEvents();
  }

  ScopedVirtualClock clock;
  QStringList sent;
  int grows = 0;
  int hugs = 0;
  bool growDone = true;
  CallBubbleCard card{{.invoke = [this](const QString& a) { sent << a; },
                       .growForSecondaryControls = [this]() -> QCoro::Task<> {
                         ++grows;
                         co_await delay(100);  // the window resizing
                       },
                       .hugAfterHoverAnimation = [this] { ++hugs; }}};
};

TEST_F(CallBubbleCardTest, IncomingFormSendsItsActions) {
  card.setSnapshot(incoming());
  auto* body = card.incomingBody();
  ASSERT_TRUE(body);
  EXPECT_EQ(body->name()->text(), "Ada Lovelace");
  EXPECT_FALSE(body->number()->isHidden());
  EXPECT_EQ(body->silence()->label(), "Silence");
  body->decline()->click();
  body->silence()->click();
  body->accept()->click();
  body->openApp()->click();
  EXPECT_EQ(sent, QStringList({"reject", "silence", "answer", "openApp"}));

  // Silenced: another face, the same action.
  auto s = incoming();
  s.silenced = true;
  card.setSnapshot(s);
  EXPECT_EQ(body->silence()->label(), "Silenced");
  sent.clear();
  body->silence()->click();
  EXPECT_EQ(sent, QStringList({"silence"}));
}

TEST_F(CallBubbleCardTest, CallThatCannotBeAnsweredOffersOnlyOpenApp) {
  auto s = incoming();
  s.cannotAnswer = true;
  card.setSnapshot(s);
  auto* body = card.incomingBody();
  EXPECT_EQ(body->name()->text(), "You’re already on a call. End it in the app to answer.");
  EXPECT_TRUE(body->number()->isHidden());
  EXPECT_FALSE(body->decline());
  EXPECT_FALSE(body->silence());
  EXPECT_FALSE(body->accept());
  body->openApp()->click();
  EXPECT_EQ(sent, QStringList({"openApp"}));
}

TEST_F(CallBubbleCardTest, NumberAndFromLinesShowOnlyWhenTheyMeanSomething) {
  struct Case {
    bool incoming, showNumber, hasNumber, outgoing;
    bool numberShown, fromShown;
  };
  const Case cases[] = {
      {true, false, true, false, false, false},  {true, true, false, false, false, false},
      {false, false, true, false, false, false}, {false, true, false, false, false, false},
      {false, true, true, false, true, false},   {false, true, true, true, true, true},
  };
  for (const auto& c : cases) {
    CallBubbleCard fresh({.invoke = [](const QString&) {}});
    auto s = c.incoming ? incoming() : active();
    s.showNumber = c.showNumber;
    if (!c.hasNumber) s.number.reset();
    s.isOutgoing = c.outgoing;
    fresh.setSnapshot(s);
    QLabel* number = c.incoming ? fresh.incomingBody()->number() : fresh.activeBody()->number();
    EXPECT_EQ(!number->isHidden(), c.numberShown) << c.incoming << c.showNumber << c.hasNumber;
    if (!c.incoming) {
      EXPECT_EQ(!fresh.activeBody()->fromLine()->isHidden(), c.fromShown) << c.outgoing;
    }
  }
}

TEST_F(CallBubbleCardTest, ActiveFormSendsItsActions) {
  auto s = active();
  s.waitingCallerName = "Alan";
  s.waitingCallerNumber = "+15550199";
  card.setSnapshot(s);
  auto* body = card.activeBody();
  ASSERT_TRUE(body);
  EXPECT_EQ(body->status()->text(), "01:05");
  EXPECT_FALSE(body->waitingBanner()->isHidden());
  EXPECT_FALSE(body->controls()->keypad());  // folded away until the pointer rests on the card
  EXPECT_TRUE(body->hint());
  body->endButton()->click();
  body->openApp()->click();
  body->waitingBanner()->declineButton()->click();
  body->controls()->mute()->onTap();
  body->controls()->hold()->onTap();
  body->controls()->transfer()->onTap();
  EXPECT_EQ(sent, QStringList({"hangup", "openApp", "reject", "mute", "hold", "openTransfer"}));

  body->pointerEntered();
  pass(100);
  ASSERT_TRUE(body->isExpanded());
  EXPECT_FALSE(body->hint());
  sent.clear();
  body->controls()->keypad()->onTap();
  body->controls()->transcription()->onTap();
  body->controls()->speaker()->onTap();
  EXPECT_EQ(sent, QStringList({"openKeypad", "openTranscription", "speaker"}));

  // A waiting caller leaves: the banner goes, the body stays expanded.
  card.setSnapshot(active());
  EXPECT_TRUE(body->waitingBanner()->isHidden());
  EXPECT_TRUE(body->isExpanded());
}

TEST_F(CallBubbleCardTest, HoverExpansion) {
  card.setSnapshot(active());
  auto* body = card.activeBody();

  // The pointer passes and leaves before the window has grown: collapsed, and fitted back after the grow.
  body->pointerEntered();
  EXPECT_TRUE(body->isGrowing());
  body->pointerLeft();
  pass(100);
  EXPECT_FALSE(body->isGrowing());
  EXPECT_FALSE(body->isExpanded());
  EXPECT_EQ(grows, 1);
  EXPECT_EQ(hugs, 1);

  // Leaving and coming back within 250 ms keeps it expanded; staying away 250 ms folds it.
  body->pointerEntered();
  pass(100);
  ASSERT_TRUE(body->isExpanded());
  body->pointerLeft();
  pass(200);
  body->pointerEntered();
  pass(300);
  EXPECT_TRUE(body->isExpanded());
  body->pointerLeft();
  pass(249);
  EXPECT_TRUE(body->isExpanded());
  pass(1);
  EXPECT_FALSE(body->isExpanded());
}

TEST_F(CallBubbleCardTest, ModeSwitchReplacesTheBodySameModeKeepsIt) {
  card.setSnapshot(incoming());
  QPointer<IncomingBubbleBody> ringing = card.incomingBody();
  auto again = incoming();
  again.displayName = "Ada L.";
  card.setSnapshot(again);
  EXPECT_EQ(card.incomingBody(), ringing.data());
  card.setSnapshot(active());
  EXPECT_FALSE(card.incomingBody());
  ASSERT_TRUE(card.activeBody());
  EXPECT_FALSE(card.activeBody()->isExpanded());
  // The old body is hidden at once and deleted on a later turn (the mouse may still be over its button).
  ASSERT_TRUE(ringing);
  EXPECT_TRUE(ringing->isHidden());
  test::settleEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(ringing);
}

// The hint's pulse wakes the interface: it runs while the hint shows and stops with it, as when the bubble
// hides its card after a call.
TEST_F(CallBubbleCardTest, MoreControlsPulseRunsOnlyWhileTheHintShows) {
  motion::setEnabled(true);
  QWidget card;
  auto* hint = new BubbleMoreControlsHint(&card);
  EXPECT_FALSE(hint->pulsing());
  card.show();
  EXPECT_TRUE(hint->pulsing());
  card.hide();
  EXPECT_FALSE(hint->pulsing());
  card.show();
  EXPECT_TRUE(hint->pulsing());
  delete hint;
  motion::setEnabled(false);
  QWidget still;
  auto* quiet = new BubbleMoreControlsHint(&still);
  still.show();
  EXPECT_FALSE(quiet->pulsing());
}

// The pulse wakes only when its look changes, and each wake-up draws one new step: over a sweep down and
// one back, the steps of each sweep once, following the ease-in-out curve from end to end.
TEST_F(CallBubbleCardTest, MoreControlsPulseWakesOnlyForItsVisibleSteps) {
  EXPECT_EQ(BubbleMoreControlsHint::phaseAt(0), 0.0);
  EXPECT_EQ(BubbleMoreControlsHint::phaseAt(550), 0.5);
  EXPECT_EQ(BubbleMoreControlsHint::phaseAt(1100), 1.0);
  EXPECT_EQ(BubbleMoreControlsHint::phaseAt(1650), 0.5);
  EXPECT_EQ(BubbleMoreControlsHint::phaseAt(2200), 0.0);
  // Eased: the first tenth of the sweep moves the hint less than its middle tenth does.
  EXPECT_LT(BubbleMoreControlsHint::phaseAt(110),
            BubbleMoreControlsHint::phaseAt(605) - BubbleMoreControlsHint::phaseAt(495));

  motion::setEnabled(true);
  QWidget card;
  auto* hint = new BubbleMoreControlsHint(&card);
  card.show();
  test::settleEvents();
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  hint->installEventFilter(&counter);
  const auto step = [](qint64 ms) { return std::lround(BubbleMoreControlsHint::phaseAt(ms) * 24); };
  int wakeUps = 0;
  for (qint64 ms = BubbleMoreControlsHint::nextChangeAfter(0); ms <= 2200;
       ms = BubbleMoreControlsHint::nextChangeAfter(ms)) {
    ++wakeUps;
    // One step on from the moment before: no wake-up without a change, and no change between wake-ups.
    EXPECT_EQ(step(ms), step(ms - 1) + (ms < 1100 ? 1 : -1)) << "woken at " << ms << " ms";
    hint->showPulseAt(ms);
    QCoreApplication::sendPostedEvents();
    test::settleEvents();
  }
  EXPECT_EQ(wakeUps, 48);
  EXPECT_EQ(counter.paints, 48);
}

}  // namespace
}  // namespace tolvane

// The pull rows of the dialer screen: one per call on another device of the account under the caller-id
// field, the number line only when it adds something, the rows dimmed while a pull runs and gone while a
// pull may not start, and the dial area's density read from the height the rows leave.
#include "dialer_screen_fixture.h"

#include "presentation/navigation/motion.h"
#include "presentation/screens/dialer/dial_area.h"
#include "presentation/screens/dialer/dial_buttons.h"
#include "presentation/screens/dialer/dialer_screen.h"
#include "presentation/screens/dialer/pull_call_rows.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

class PullRowsTest : public DialerScreenFixture {
 protected:
  void SetUp() override {
    DialerScreenFixture::SetUp();
    // The base fixture records only the title; these tests need the engine's message too, so the
    // handler is replaced.
    dialer->showError = [this](const QString& title, const QString& message) { errors << title + ": " + message; };
    // The window's host owns the screen, and the base TearDown deletes it; screen and rows are
    // only borrowed pointers.
    screen = showInWindow(new DialerScreen(*dialer, {.lineSource = DidSelectorSource{&auth->user, {}}}), {700, 860});
    rows = screen->pullRows();
  }
  void offerTwo() {
    engine.pullable.set({RemoteDeviceCall{.id = "a1", .label = "Casey Doe", .number = "+15125550100"},
                         RemoteDeviceCall{.id = "b2", .label = "600", .number = "600"}});
    settle();
  }
  // Gives a null pointer for an index out of range, so check the size with ASSERT before using a
  // row.
  PullCallRow* row(int i) { return rows->rows().value(i); }

  DialerScreen* screen = nullptr;
  PullCallRows* rows = nullptr;
};

TEST_F(PullRowsTest, EachPullableCallGetsARowAndItsPullAsksForThatCall) {
  EXPECT_TRUE(rows->rows().isEmpty());
  EXPECT_EQ(rows->height(), 0);

  offerTwo();
  ASSERT_EQ(rows->rows().size(), 2);
  EXPECT_EQ(row(0)->headline(), "On call with Casey Doe");
  EXPECT_TRUE(row(0)->showsNumber());
  EXPECT_EQ(row(1)->headline(), "On call with 600");
  EXPECT_FALSE(row(1)->showsNumber()) << "a label that is the number shows no second line";
  EXPECT_GT(rows->height(), 0);
  EXPECT_EQ(rows->height(), rows->targetHeight());
  // QRect::bottom() is the last row of pixels inside the rectangle, hence the + 1 for the first
  // one below it.
  EXPECT_EQ(screen->dialArea()->geometry().top(), rows->geometry().bottom() + 1) << "the dial area sits under the rows";

  // A row stays the same row while its call stays listed.
  PullCallRow* casey = row(0);
  // The new call comes first and b2 is gone, so a1 moves from place 0 to 1. Rows are matched by
  // call id, not by position, and the same widget must move along with its call.
  engine.pullable.set({RemoteDeviceCall{.id = "c3", .label = "Front Desk", .number = "+15125550177"},
                       RemoteDeviceCall{.id = "a1", .label = "Casey Doe", .number = "+15125550100"}});
  settle();
  ASSERT_EQ(rows->rows().size(), 2);
  EXPECT_EQ(row(1), casey);
  EXPECT_EQ(row(0)->look().callId, "c3");

  // Clicking the moved widget must still ask for a1, the call it shows, and not for whatever now
  // stands at its old place.
  QTest::mouseClick(casey->pullButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(engine.pulls, QStringList{"a1"});
  EXPECT_TRUE(errors.isEmpty());

  engine.result = CallResult::failure("Call no longer available");
  QTest::mouseClick(row(0)->pullButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(engine.pulls, (QStringList{"a1", "c3"}));
  EXPECT_EQ(errors, QStringList{"Call Failed: Call no longer available"});

  engine.pullable.set({});
  settle();
  EXPECT_TRUE(rows->rows().isEmpty());
  EXPECT_EQ(rows->height(), 0);
}

TEST_F(PullRowsTest, StartingOnePullDimsEveryRowAndSpinsInItsOwn) {
  offerTwo();
  for (PullCallRow* r : rows->rows()) {
    EXPECT_TRUE(r->pullButton()->isEnabled());
    EXPECT_EQ(r->pullButton()->opacityTarget(), 1.0);
  }
  // The engine's state is set directly, without a press, as if the pull had been started
  // elsewhere; the rows must follow that state alone.
  engine.pulling.set(true);
  engine.pullingId.set("b2");
  settle();
  ASSERT_EQ(rows->rows().size(), 2);
  EXPECT_FALSE(row(0)->pullButton()->isPulling());
  EXPECT_TRUE(row(1)->pullButton()->isPulling());
  for (PullCallRow* r : rows->rows()) {
    EXPECT_FALSE(r->pullButton()->isEnabled());
    EXPECT_EQ(r->pullButton()->opacityTarget(), 0.5);
  }
  // A disabled button swallows the click, so no pull reaches the engine.
  QTest::mouseClick(row(0)->pullButton(), Qt::LeftButton);
  EXPECT_TRUE(engine.pulls.isEmpty());

  engine.pulling.set(false);
  engine.pullingId.set(std::nullopt);
  settle();
  EXPECT_FALSE(row(1)->pullButton()->isPulling());
  EXPECT_TRUE(row(0)->pullButton()->isEnabled());
}

TEST_F(PullRowsTest, RowsGoWhileAPullMayNotStartAndTheDialAreaTakesTheRoom) {
  offerTwo();
  DialArea* area = screen->dialArea();
  // The resize below puts the dial area on both sides of the 620 threshold. With rows 60 high, its
  // viewport gets 620 - 30 = 590, which is compact; once the rows go it gains their 60 and reaches
  // 650, which is regular.
  const int block = rows->height();
  // Half the block is the margin on either side of the threshold, so a block above 20 leaves at
  // least 10 pixels each way.
  ASSERT_GT(block, 20);
  // A window where the dial area is compact below the rows and regular without them.
  resizeWindow({700, host->height() + (620 - block / 2) - area->viewport()->height()});
  // The sum above holds only if the resize left the rows at the same height.
  ASSERT_EQ(rows->height(), block);
  EXPECT_LT(area->viewport()->height(), 620);
  EXPECT_TRUE(area->metrics().density.compact);
  EXPECT_EQ(area->callButton()->width(), 56);

  engine.setStatus(CallStatus::Connecting);
  settle();
  EXPECT_TRUE(rows->rows().isEmpty());
  EXPECT_EQ(rows->height(), 0);
  EXPECT_GE(area->viewport()->height(), 620);
  EXPECT_FALSE(area->metrics().density.compact);
  EXPECT_EQ(area->callButton()->width(), 72);

  // The pullable calls never left the engine, so ending the block is enough to bring both rows
  // back.
  engine.setStatus(CallStatus::Idle);
  settle();
  EXPECT_EQ(rows->rows().size(), 2);
  // The status is still Idle here: a call ringing in hides the rows by itself.
  engine.incoming.set(true);
  settle();
  EXPECT_TRUE(rows->rows().isEmpty());
}

TEST_F(PullRowsTest, RowsLeftBehindByTheirControllerEmptyOnTheNextCallChange) {
  // A second controller over the same engine, which the test can delete while the fixture's own
  // one and its screen live on.
  auto* own = new DialerController(engine, auth->user, activity);
  auto* left = new PullCallRows(*own, host);
  offerTwo();
  ASSERT_EQ(left->rows().size(), 2);
  // The rows outlive their controller because the host owns them. The next status change must
  // empty them without reaching for the deleted object.
  delete own;
  engine.setStatus(CallStatus::Ended);
  settle();
  EXPECT_TRUE(left->rows().isEmpty());
}

TEST_F(PullRowsTest, ANewRowFadesAndSlidesInAndTheBlockGrowsToIt) {
  // Switches motion on for this test only; the destructor turns it off again even when an ASSERT
  // returns early.
  struct Motion {
    Motion() { motion::setEnabled(true); }
    ~Motion() { motion::setEnabled(false); }
  } animated;
  // There is no settle here, since it could let the animation move on before its starting state is
  // checked.
  engine.pullable.set({RemoteDeviceCall{.id = "a1", .label = "Casey Doe", .number = "+15125550100"}});
  ASSERT_EQ(rows->rows().size(), 1);
  QWidget* face = row(0)->findChild<QWidget*>("pullRowFace");
  ASSERT_NE(face, nullptr);
  EXPECT_NE(face->graphicsEffect(), nullptr) << "starts faded out";
  EXPECT_EQ(face->y(), 8) << "and 8 below its place";
  EXPECT_LT(rows->height(), rows->targetHeight()) << "the block grows to the row";
  const int target = rows->targetHeight();
  // The end state needs all three: the block at its full height, the fade effect removed and the
  // face back at its place.
  EXPECT_TRUE(waitUntil([&] { return rows->height() == target && !face->graphicsEffect() && face->y() == 0; }, 10000));
}

}  // namespace

/*
 * Checks how long a toast stays, what replaces or hides it, and what it keeps of its text. Toast
 * is used through static calls and shows on whichever overlay was set as main, so the fixture
 * installs one before each test and takes it away after. The virtual clock drives the display
 * timers.
 */
#include "presentation/widgets/toast.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "core/clock.h"
#include "presentation/navigation/motion.h"
#include "presentation/navigation/overlay.h"

using namespace tolvane;

namespace {

class ToastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without animation a hidden toast leaves the overlay at once, so openCount() can be read
    // straight after.
    motion::setEnabled(false);
    window.resize(900, 600);
    Overlay::setMain(&overlay);
  }
  void TearDown() override {
    // The current toast is static state: it is hidden while its overlay is still installed, so
    // that it cannot reach the next test.
    Toast::hide();
    Overlay::setMain(nullptr);
  }

  // Members are destroyed in reverse order: the overlay goes before the page and window it points
  // to, and the clock goes last.
  ScopedVirtualClock clock;
  QWidget window;
  QWidget page{&window};
  Overlay overlay{&window, &page};
};

}  // namespace

TEST_F(ToastTest, DisplayTimeFollowsTheMessage) {
  struct Case {
    const char* name;
    std::function<void()> show;
    // No value marks a sticky toast, which has no display time.
    std::optional<int> expected;
  };
  const QList<Case> cases = {
      {"error without message", [] { Toast::error("Login failed"); }, 2800},
      {"error with message", [] { Toast::error("Login failed", "Wrong password"); }, 4200},
      {"blank message counts as none", [] { Toast::error("Login failed", "   "); }, 2800},
      {"explicit duration", [] { Toast::success("Saved", "x", 6000); }, 6000},
      {"sticky info", [] { Toast::info("Reminder", "Soon", true); }, std::nullopt},
  };
  for (const Case& c : cases) {
    c.show();
    ASSERT_TRUE(Toast::current()) << c.name;
    EXPECT_EQ(Toast::current()->durationMs, c.expected) << c.name;
    if (c.expected) {
      clock->advance(*c.expected - 1);
      EXPECT_TRUE(Toast::current()) << c.name;
      clock->advance(1);
      EXPECT_FALSE(Toast::current()) << c.name;
    } else {
      clock->advance(600'000);
      EXPECT_TRUE(Toast::current()) << c.name;
    }
  }
}

TEST_F(ToastTest, ANewToastReplacesTheOldOneAndItsTimerIsStale) {
  Toast::error("first");
  // The first toast would end at 2800 ms; the second starts at 2000 and is due at 6200.
  clock->advance(2000);
  Toast::success("second", "with a message");
  EXPECT_EQ(Toast::current()->title, "second");
  EXPECT_EQ(overlay.openCount(), 1);
  clock->advance(900);  // the first toast's 2.8 s pass: nothing happens to the second
  ASSERT_TRUE(Toast::current());
  EXPECT_EQ(Toast::current()->title, "second");
  clock->advance(4200 - 900);
  EXPECT_FALSE(Toast::current());
  EXPECT_EQ(overlay.openCount(), 0);
}

TEST_F(ToastTest, HideTagOnlyHidesItsOwnTag) {
  Toast::info("Copying file", {}, true, "copy-message");
  Toast::hideTag("calendar-reminder");
  EXPECT_TRUE(Toast::current());
  Toast::hideTag("copy-message");
  EXPECT_FALSE(Toast::current());

  Toast::info("untagged", {}, true);
  // An empty tag must not match a toast that has no tag.
  Toast::hideTag(QString());
  EXPECT_TRUE(Toast::current());
}

TEST_F(ToastTest, MessageIsTrimmedAndShownAsPlainText) {
  Toast::error("<b>Title</b>", "  <i>why</i>  ");
  ASSERT_TRUE(Toast::current());
  EXPECT_EQ(Toast::current()->message, "<i>why</i>");
  EXPECT_EQ(Toast::current()->variant, ToastVariant::warning);
}

TEST_F(ToastTest, WithoutAnOverlayNothingShowsButThePreviousToastGoes) {
  Toast::error("first");
  // The first toast still sits on this overlay, so the next call has to remove it there although
  // it can show nothing new.
  Overlay::setMain(nullptr);
  Toast::error("second");
  EXPECT_FALSE(Toast::current());
  EXPECT_EQ(overlay.openCount(), 0);
}

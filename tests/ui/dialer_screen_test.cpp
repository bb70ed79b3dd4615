// The dialer screen: the dial area's density by its own height, the contact strip by the window's height,
// the sidebar by the window's width, the number display and buttons following the call, and the keys.
#include "dialer_screen_fixture.h"

#include "presentation/screens/conversations/call_history_shell.h"
#include "presentation/screens/dialer/dial_area.h"
#include "presentation/screens/dialer/dial_buttons.h"
#include "presentation/screens/dialer/dialer_screen.h"
#include "presentation/screens/dialer/dialer_tab.h"
#include "presentation/screens/nav/nav_tabs.h"
#include "presentation/screens/dialer/number_display.h"
#include "presentation/screens/dialer/recent_dialer_contacts.h"
#include "presentation/widgets/dial_keypad.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QLineEdit>

using namespace tolvane;
using namespace tolvane::test;

namespace {

TEST(DialAreaMetrics, DensityByAvailableHeightAndLongNumbers) {
  struct Case {
    double height;
    int font, callButton, gap, shrink;
  };
  // Each pair of heights sits on either side of a limit: 620 is the first regular height, 520 to
  // 619 is compact, and 519 already falls into the tightest step, which shrinks the call button,
  // gap and keys but keeps the font at 26.
  for (const Case& c : QList<Case>{{620, 32, 72, 24, 0}, {619, 26, 56, 10, 10}, {520, 26, 56, 10, 10}, {519, 26, 52, 6, 18}}) {
    const DialAreaMetrics m = DialAreaMetrics::forHeight(c.height);
    EXPECT_EQ(std::tuple(m.numberFont, m.callButton, m.gap, m.keypadShrink), std::tuple(c.font, c.callButton, c.gap, c.shrink))
        << c.height;
  }
  const DialAreaMetrics regular = DialAreaMetrics::forHeight(700);
  // Ten characters keep the full size and the eleventh switches to the smaller one: 32 becomes 24
  // here, and 18 in the tightest step.
  EXPECT_EQ(regular.numberFontFor("1234567890"), 32);
  EXPECT_EQ(regular.numberFontFor("12345678901"), 24);
  EXPECT_EQ(DialAreaMetrics::forHeight(500).numberFontFor("12345678901"), 18);
}

TEST(ContactStripMetrics, ChipsThatFitBetweenOneAndFive) {
  // Compact chips take less room, so the same 408 pixels hold five of them but only four regular
  // ones.
  const ContactStripMetrics regular = ContactStripMetrics::forCompact(false), compact = ContactStripMetrics::forCompact(true);
  EXPECT_EQ(regular.visibleChips(408), 4);
  EXPECT_EQ(compact.visibleChips(408), 5);
  EXPECT_EQ(regular.visibleChips(150), 1);
  // Too narrow for a whole chip, yet one is still shown; only a width of zero gives none.
  EXPECT_EQ(regular.visibleChips(20), 1);
  EXPECT_EQ(regular.visibleChips(0), 0);
  // Five is the upper limit, however wide the strip gets.
  EXPECT_EQ(compact.visibleChips(5000), 5);
}

class DialerScreenTest : public DialerScreenFixture {
 protected:
  // Starting at 1000 keeps the last part four digits long, so contact 1 gets +12125551001, a
  // complete number that the dialer can split.
  void fillContacts(int count) {
    QList<ContactModel> contacts;
    for (int i = 0; i < count; ++i)
      contacts << ContactModel{.name = QStringLiteral("Contact %1").arg(i), .phoneNumber = QStringLiteral("+1212555%1").arg(1000 + i)};
    dialer->recentContacts.contacts.set(contacts);
  }
  // Sends only the press, straight to the target, and it has been handled when the call returns.
  // Setting repeat marks it as coming from a key held down.
  void key(QWidget* target, int code, const QString& text, bool repeat = false,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text, repeat);
    QCoreApplication::sendEvent(target, &press);
  }
};

TEST_F(DialerScreenTest, DialAreaSizesFollowTheHeightItReceives) {
  auto* area = showInWindow(new DialArea(*dialer), {440, 700});
  struct Case {
    int height;
    int callButton, font, keyShrink;
  };
  // 620 and 619 show that one pixel is enough to change the density.
  for (const Case& c : QList<Case>{{620, 72, 32, 0}, {619, 56, 26, 10}, {519, 52, 26, 18}}) {
    resizeWindow({440, c.height});
    // The window has no margins, so the viewport gets its full height; the limits below rely on
    // that.
    ASSERT_EQ(area->viewport()->height(), c.height);
    EXPECT_EQ(area->callButton()->width(), c.callButton) << c.height;
    EXPECT_EQ(area->numberDisplay()->fontSize(), c.font) << c.height;
    // The expected size comes from the same shrink value, so this checks which step was chosen,
    // not a fixed pixel size.
    EXPECT_EQ(area->keypad()->key("5")->metrics().size, DialKeyMetrics::forShrink(c.keyShrink).size) << c.height;
  }
  // A tight area too short for its column scrolls instead of squeezing the keys.
  resizeWindow({440, 300});
  // A maximum above zero means the column is taller than the viewport and can be scrolled.
  EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
}

TEST_F(DialerScreenTest, ContactStripNeedsATallWindowAndShowsWhatFits) {
  fillContacts(12);
  auto* area = showInWindow(new DialArea(*dialer), {440, 800});
  EXPECT_TRUE(area->showsContactStrip());
  EXPECT_TRUE(area->contactStrip()->isVisible());
  // The strip is 32 narrower than the window, and 408 is room for four regular chips, so 4 of the
  // 12 contacts are shown.
  EXPECT_EQ(area->contactStrip()->width(), 408);
  EXPECT_EQ(area->contactStrip()->chipLabels(), (QStringList{"Contact 0", "Contact 1", "Contact 2", "Contact 3"}));
  // One pixel below the 800 the window needs for the strip.
  resizeWindow({440, 799});
  EXPECT_FALSE(area->showsContactStrip());
  EXPECT_FALSE(area->contactStrip()->isVisible());

  // A chip puts its number in the field and calls nobody.
  resizeWindow({440, 900});
  QTest::mouseClick(area->contactStrip()->chips().at(1), Qt::LeftButton);
  // +12125551001 is split on the way in, so the field shows only the national part.
  EXPECT_EQ(dialer->phoneNumber.value(), "2125551001");
  EXPECT_TRUE(engine.placed.isEmpty());

  // Without contacts the strip takes no room above the number.
  dialer->recentContacts.contacts.set({});
  settle();
  EXPECT_EQ(area->contactStrip()->height(), 0);
}

TEST_F(DialerScreenTest, SidebarFromAWindow800WideAndTheListReloadsEitherWay) {
  auto* screen = showInWindow(new DialerScreen(*dialer, {.lineSource = DidSelectorSource{&auth->user, {}}}), {800, 860});
  EXPECT_TRUE(screen->shell()->showsSidebar());
  // Taken before the second, narrow screen is built, whose reload has to raise it.
  const int loadsBefore = activity.fetches;
  resizeWindow({799, 860});
  EXPECT_FALSE(screen->shell()->showsSidebar());
  // showInWindow overwrites host, and TearDown deletes only the last one, so the first window has
  // to go here. It takes its screen with it.
  delete host;
  host = nullptr;

  // A screen built on a narrow window still reloads the list once it is drawn.
  showInWindow(new DialerScreen(*dialer, {.lineSource = DidSelectorSource{&auth->user, {}}}), {799, 860});
  EXPECT_TRUE(waitUntil([&] { return activity.fetches > loadsBefore; }));
}

TEST_F(DialerScreenTest, NumberDisplayAndButtonsFollowTheCall) {
  auto* area = showInWindow(new DialArea(*dialer), {440, 700});
  NumberDisplay* display = area->numberDisplay();
  EXPECT_TRUE(display->showsCountry());
  // There is nothing to erase in an empty field.
  EXPECT_FALSE(area->backspaceButton()->isEnabled());
  // A leading plus means the number brings its own country code, so the country selector gives
  // way. Erasing the plus brings it back.
  dialer->onKeyPressed("+");
  settle();
  EXPECT_FALSE(display->showsCountry());
  EXPECT_TRUE(area->backspaceButton()->isEnabled());
  QTest::mouseClick(area->backspaceButton(), Qt::LeftButton);
  EXPECT_EQ(dialer->phoneNumber.value(), "");
  EXPECT_TRUE(display->showsCountry());

  dialer->setPhoneNumber("2125550123");
  // While the call rings, a new one cannot start, but the number can still be edited.
  engine.setStatus(CallStatus::Ringing);
  settle();
  EXPECT_FALSE(area->callButton()->isEnabled());
  EXPECT_TRUE(area->backspaceButton()->isEnabled());
  EXPECT_FALSE(display->showsCaption());

  // Once the call is up, keys are tones, so the field turns read-only and both buttons go off.
  engine.setStatus(CallStatus::Established);
  settle();
  EXPECT_TRUE(display->showsCaption());
  EXPECT_FALSE(display->showsCountry());
  EXPECT_TRUE(display->field()->isReadOnly());
  EXPECT_FALSE(area->backspaceButton()->isEnabled());
  EXPECT_FALSE(area->callButton()->isEnabled());
}

TEST_F(DialerScreenTest, PhysicalKeysDialEraseAndCallOnce) {
  auto* screen = showInWindow(new DialerScreen(*dialer, {.lineSource = DidSelectorSource{&auth->user, {}}}), {900, 860});
  QLineEdit* field = screen->dialArea()->numberDisplay()->field();
  // Main keys, the numeric keypad and auto-repeat all have to type: the five presses give "212*#".
  key(field, Qt::Key_2, "2");
  key(field, Qt::Key_1, "1", false, Qt::KeypadModifier);
  key(field, Qt::Key_2, "2", true);  // held: repeats
  key(field, Qt::Key_Asterisk, "*");
  key(field, Qt::Key_NumberSign, "#");
  EXPECT_EQ(dialer->phoneNumber.value(), "212*#");
  EXPECT_EQ(field->text(), "212*#");
  // Three erasures, two of them repeats: Delete works like Backspace here, and "212*#" shrinks to
  // "21".
  key(field, Qt::Key_Backspace, {});
  key(field, Qt::Key_Backspace, {}, true);
  key(field, Qt::Key_Delete, {}, true);
  EXPECT_EQ(dialer->phoneNumber.value(), "21");

  dialer->setPhoneNumber("2125550123");
  key(field, Qt::Key_Return, "\r", true);  // a held Enter is no call
  EXPECT_TRUE(engine.placed.isEmpty());
  // Holding the engine keeps the first call open, so the second Enter arrives while it is still
  // being placed and must not add another.
  engine.holdCalls = true;
  key(field, Qt::Key_Enter, "\r", false, Qt::KeypadModifier);
  key(field, Qt::Key_Return, "\r");  // while the first call is placed
  EXPECT_EQ(engine.placed, QStringList{"+12125550123"});
  Q_EMIT engine.finish();
  settle();

  // In a call, digits become tones and erasing does nothing.
  engine.setStatus(CallStatus::Established);
  // Setting the number directly still works during a call; only keys are diverted, so 7 becomes a
  // tone and "55" stays.
  dialer->setPhoneNumber("55");
  key(field, Qt::Key_7, "7");
  key(field, Qt::Key_Backspace, {});
  EXPECT_EQ(engine.tones, QStringList{"7"});
  EXPECT_EQ(dialer->phoneNumber.value(), "55");
}

}  // namespace

namespace {

// The dialer's tab hooks give the shell's dialer tab its screen and reload the list when it opens.
TEST_F(DialerScreenTest, TheShellsDialerTabShowsTheDialer) {
  Registry::instance().put<TabHooks>(new DialerTabHooks, QStringLiteral("dialer"), RegistryScope::Process);
  openShell({1100, 860});
  awaitSync(controller()->openTab(tabs::dialer));
  settle();
  // The cast gives null if the tab shows any other widget, which the ASSERT catches before the
  // screen is used.
  auto* screen = qobject_cast<DialerScreen*>(shell()->tabBody());
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->shell()->showsSidebar());
  // The count starts with this test's own activity source, so a single fetch proves that opening
  // the tab loaded the list.
  EXPECT_TRUE(waitUntil([&] { return activity.fetches > 0; }));
}

}  // namespace

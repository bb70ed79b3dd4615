// The real program on a virtual display, signed in through its own screen, with every server it talks to
// behind it. The cases act as a user would (keys, clicks, the tray's menu) and look only from outside: the
// PBX double's record and call states, kamailio's output, windows as the window manager sees them, what the
// speaker plays, the call log file and the exit code. One program start serves them all, in order: the
// last one quits it.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

#include "program_calls.h"
#include "sip/other_device.h"
#include "support/test_environment.h"

using namespace tolvane::test;
using tolvane::Json;

namespace {

// The middle of the dots of a home row's menu button (its white glyph, slightly see-through).
constexpr QRgb kMenuDot = 0xD4D8DC;
// The transfer-type sheet's option cards, at rest and under the mouse.
constexpr QRgb kOptionCard = 0x172B41;
constexpr QRgb kOptionCardHovered = 0x20384F;

class ProgramUnderX : public ProgramCalls {
 protected:
  ProgramUnderX() : ProgramCalls("") {}
  // The newest call of Avery's history is a missed one from extension 600 (a call to an outside number would
  // need a caller-id line, which Avery has none of).
  void seed() override {
    stage.backend.control("POST", QStringLiteral("/messaging/calls"),
                          {{"organization_id", 7},
                           {"cdrs", Json::array({Json{{"id", 5101}, {"user_id", 101}, {"phone_number", "600"},
                                                      {"direction", "inbound"}, {"status", "missed"},
                                                      {"created_at", "2026-02-01T09:00:00.000Z"}}})}});
  }
  void bubbleAnswersWhileTheWindowStaysInTheTray();
  void theCallScreenAnswersAndHangsUpInTheMainWindow();
  void blindTransferFromTheCallScreenEndsOurLeg();
  void heldKeysOnTheDialerEraseAndCallOnce();
  void aCallOnAnotherDeviceIsPulledFromTheDialer();
  void closeAppDuringACallHangsUpUnregistersAndExitsZero();
  void escapeSilencesTheRingAndBackKeepsTheCall();
  void aHomeRowsCallActionCallsItsNumber();
  // Brings up the home screen (the first of the bottom bar's tabs); whether its tab bar shows.
  bool openHome();
};

// With the main window hidden to the tray, an incoming call shows the call bubble in the work area's top
// right corner, 16 px in; answering from it carries the call while the main window stays hidden.
void ProgramUnderX::bubbleAnswersWhileTheWindowStaysInTheTray() {
  XSession& x = stage.x;
  x.xdotool({"windowactivate", "--sync", stage.mainWindow()});
  x.xdotool({"key", "alt+F4"});
  ASSERT_TRUE(eventually([&] { return stage.mainWindow().isEmpty(); })) << "closing hides the window";

  const QString call = pbxCallsAvery();
  ASSERT_FALSE(call.isEmpty()) << evidence("bubble_no_call");
  ASSERT_TRUE(eventually([&] { return !bubble().isEmpty(); })) << evidence("bubble_not_shown");
  const auto area = x.workArea();
  ASSERT_TRUE(area);
  // The bubble slides in from the right: it is in place once it rests there, its Accept drawn.
  std::optional<QRect> placed;
  QRect acceptDisc;
  const bool rests = eventually([&] {
    placed = x.geometry(bubble());
    if (!placed || placed->right() != area->right() - 16 || placed->top() != area->top() + 16) return false;
    acceptDisc = disc(*placed, kAcceptGreen);
    return !acceptDisc.isEmpty() && x.geometry(bubble()) == placed;
  });
  ASSERT_TRUE(rests) << "bubble at " << (placed ? placed->x() : -1) << "," << (placed ? placed->y() : -1)
                     << " size " << (placed ? placed->width() : -1) << "x" << (placed ? placed->height() : -1)
                     << " in the work area " << area->x() << "," << area->y() << " " << area->width() << "x"
                     << area->height() << "\n"
                     << evidence("bubble_placement");
  // The ringing goes out once the call's media is prepared, which may come after the window shows it.
  EXPECT_TRUE(stage.pbx->waitCallState(call, "early", kPatienceMs)) << "the PBX hears the ringing";

  // The middle of the Accept disc itself: the header draws its glyph and first line in the same green.
  x.clickAt(acceptDisc.center());
  ASSERT_TRUE(stage.pbx->waitCallState(call, "confirmed", kPatienceMs)) << evidence("bubble_answer");
  EXPECT_TRUE(stage.speakerHears(ProgramStage::kPbxTone)) << "the caller is heard on the speaker\n" << evidence("bubble_call_silent");
  EXPECT_TRUE(stage.pbx->hears(call)) << "the caller hears our microphone";
  EXPECT_TRUE(stage.mainWindow().isEmpty()) << "answering from the bubble leaves the main window in the tray";

  stage.pbx->hangup(call);
  EXPECT_TRUE(eventually([&] { return bubble().isEmpty(); })) << evidence("bubble_stays");
  ASSERT_TRUE(stage.tray->click(QStringLiteral("Open App")));
  EXPECT_TRUE(eventually([&] { return !stage.mainWindow().isEmpty(); })) << "Open App shows the window again";
}

// With the main window shown, an incoming call takes it over: the ringing screen in the same window (title and
// place unchanged) while the PBX hears the ringing; Accept carries the call both ways; the red hang-up button
// ends it with a BYE and the call screen leaves. Mute silences us at the PBX; Hold re-offers the call send-only.
void ProgramUnderX::theCallScreenAnswersAndHangsUpInTheMainWindow() {
  XSession& x = stage.x;
  // The window a call ended in may be between unmapped and mapped again for a moment.
  QString window;
  ASSERT_TRUE(eventually([&] { return !(window = stage.mainWindow()).isEmpty(); })) << evidence("no_main_window");
  const auto before = x.geometry(window);
  ASSERT_TRUE(before);
  const int from = stage.pbxRequestCount();
  const QString call = pbxCallsAvery();
  ASSERT_FALSE(call.isEmpty()) << evidence("screen_no_call");
  std::optional<QPoint> accept;
  ASSERT_TRUE(eventually([&] { return (accept = acceptInMainWindow()).has_value(); })) << evidence("screen_not_ringing");
  // The ringing goes out once the call's media is prepared, which may come after the window shows it.
  EXPECT_TRUE(stage.pbx->waitCallState(call, "early", kPatienceMs)) << "the PBX hears the ringing";
  EXPECT_EQ(x.visibleWindows(ProgramStage::kTitle), QStringList{window}) << "the same window, with its title";
  EXPECT_EQ(x.geometry(window), before) << "the window keeps its place and size";

  x.clickAt(*accept);
  ASSERT_TRUE(stage.pbx->waitCallState(call, "confirmed", kPatienceMs)) << evidence("screen_answer");
  EXPECT_TRUE(stage.speakerHears(ProgramStage::kPbxTone)) << "the caller is heard on the speaker";
  EXPECT_TRUE(stage.pbx->hears(call)) << "the caller hears our microphone";

  // The call controls: a row of Mute, Hold, Transfer over the keypad's row. Only the plain ones show the
  // control fill (the microphone meter lights Mute from below, the speaker shows itself on), so the grid is
  // placed by Hold and Transfer, the right two of the top row, with the Keypad below Mute.
  QList<QRect> controls;
  ASSERT_TRUE(eventually([&] { return (controls = x.findColourBlocks(mainWindowArea(), kControlFill, 3, 30)).size() >= 3; }))
      << controls.size() << " controls\n" << evidence("screen_no_controls");
  const QList<QRect> topRow = controlTopRow(controls);
  ASSERT_GE(topRow.size(), 2) << evidence("screen_no_hold_transfer");
  const QRect hold = topRow[topRow.size() - 2], transfer = topRow.last();
  const QRect mute = hold.translated(hold.center().x() - transfer.center().x(), 0);
  std::optional<QRect> keypad;
  for (const QRect& c : controls)
    if (c.top() > hold.bottom() && std::abs(c.center().x() - mute.center().x()) <= 10) keypad = c;
  x.clickAt(mute.center());
  EXPECT_TRUE(eventually([&] { return stage.pbxLoudness(call) < 50; })) << "muted, the PBX hears silence";
  x.clickAt(mute.center());
  EXPECT_TRUE(stage.pbx->hears(call)) << "unmuted, it hears us again";

  // A tone from the keypad sheet reaches the PBX as an INFO; tapping outside the sheet puts it away.
  const int beforeDigit = stage.pbxRequestCount();
  ASSERT_TRUE(keypad) << "no Keypad below Mute\n" << evidence("screen_no_keypad_control");
  x.clickAt(keypad->center());
  const QList<QRect> keys = keypadKeys();
  ASSERT_EQ(keys.size(), 12) << evidence("screen_no_keypad");
  x.clickAt(keys[4].center());
  EXPECT_TRUE(stage.pbxRequest(QStringLiteral("INFO"), 0, beforeDigit)["body"].toString().contains("Signal=5"))
      << evidence("screen_no_dtmf");
  x.clickAt(QPoint(mainWindowArea().center().x(), mainWindowArea().top() + 20));
  ASSERT_TRUE(eventually([&] { return stage.x.findColourBlocks(mainWindowArea(), kDialKeyTopBand, 8, 20).isEmpty(); }))
      << evidence("screen_keypad_stays");

  const int beforeHold = stage.pbxRequestCount();
  x.clickAt(hold.center());
  EXPECT_TRUE(stage.pbxRequest(QStringLiteral("INVITE"), 0, beforeHold)["body"].toString().contains("a=sendonly"))
      << evidence("screen_no_hold");

  std::optional<QPoint> hangUp;
  ASSERT_TRUE(eventually([&] { return (hangUp = restingInMainWindow(kHangUpRed)).has_value(); })) << evidence("screen_no_hangup");
  x.clickAt(*hangUp);
  EXPECT_FALSE(stage.pbxRequest(QStringLiteral("BYE"), 0, from).isEmpty()) << evidence("screen_no_bye");
  EXPECT_TRUE(stage.pbx->waitCallState(call, "ended", kPatienceMs));
  EXPECT_TRUE(eventually([&] { return !inMainWindow(kHangUpRed).has_value(); })) << evidence("screen_stays");
}

// While a call rings on the call screen, Escape silences the ringtone on the speaker and nothing else: the call
// still rings and is answered from the screen. During the answered call the mouse's back button takes the call
// screen down to the shell, as the screen's own back arrow does, and the call goes on; another back leaves the
// shell where it is, and the call still goes on.
void ProgramUnderX::escapeSilencesTheRingAndBackKeepsTheCall() {
  XSession& x = stage.x;
  // The window a call ended in may be between unmapped and mapped again for a moment.
  QString window;
  ASSERT_TRUE(eventually([&] { return !(window = stage.mainWindow()).isEmpty(); })) << evidence("no_main_window");
  const QString call = pbxCallsAvery();
  ASSERT_FALSE(call.isEmpty()) << evidence("escape_no_call");
  ASSERT_TRUE(eventually([&] { return inMainWindow(kAcceptGreen).has_value(); })) << evidence("escape_not_ringing");
  ASSERT_TRUE(stage.speakerHears(ProgramStage::kRingtone)) << "the ringtone plays\n" << evidence("escape_no_ringtone");

  x.xdotool({"windowactivate", "--sync", window});
  x.xdotool({"key", "Escape"});
  // Silence means a whole ring cycle (1 s on, 0.4 s off, 1 s on, 1.6 s off) without the tone.
  EXPECT_TRUE(eventually([&] { return !stage.speakerHears(ProgramStage::kRingtone, 12); }))
      << "Escape silences the ringtone\n" << evidence("escape_still_ringing");
  EXPECT_EQ(stage.pbx->call(call)["state"].toString(), "early") << "the call itself still rings";
  std::optional<QPoint> accept;
  ASSERT_TRUE(eventually([&] { return (accept = acceptInMainWindow()).has_value(); })) << evidence("escape_no_accept");
  x.clickAt(*accept);
  ASSERT_TRUE(stage.pbx->waitCallState(call, "confirmed", kPatienceMs)) << evidence("escape_answer");

  // The back button of a mouse (X button 8) over the call screen's empty top middle.
  const auto back = [&] {
    const QRect area = mainWindowArea();
    x.xdotool({"mousemove", QString::number(area.center().x()), QString::number(area.top() + 20), "click", "8"});
  };
  // The shell shows: the bottom bar's pill under its open tab.
  const auto shellShown = [&] {
    const QRect w = mainWindowArea();
    return !x.findColourBlocks(QRect(w.left(), w.bottom() - 75, w.width(), 75), ProgramStage::kSelectedTab, 6, 30).isEmpty();
  };
  // The call screen's hang-up button (the shell's lists draw missed calls in the same red, but no disc of it).
  const auto callScreenShown = [&] { return !x.findColourBlocks(mainWindowArea(), kHangUpRed, 0, 40).isEmpty(); };
  ASSERT_TRUE(eventually(callScreenShown)) << evidence("back_no_call_screen");
  back();
  EXPECT_TRUE(eventually([&] { return shellShown() && !callScreenShown(); }))
      << "back takes the call screen down to the shell\n" << evidence("back_call_screen_stays");
  back();
  x.moveTo(mainWindowArea().topLeft() + QPoint(4, 4));
  EXPECT_TRUE(stage.pbx->hears(call)) << "the call goes on after back\n" << evidence("back_call_silent");
  EXPECT_EQ(stage.pbx->call(call)["state"].toString(), "confirmed");
  EXPECT_TRUE(shellShown()) << "back leaves the shell where it is during a call\n" << evidence("back_left_shell");
  EXPECT_EQ(stage.mainWindow(), window);

  stage.pbx->hangup(call);
  EXPECT_TRUE(stage.pbx->waitCallState(call, "ended", kPatienceMs));
}

bool ProgramUnderX::openHome() {
  XSession& x = stage.x;
  const QString window = stage.mainWindow();
  x.xdotool({"windowactivate", "--sync", window});
  const auto frame = x.geometry(window);
  if (!frame) return false;
  // Home is the first of the four tabs along the bottom bar, the dialer the last.
  for (int attempt = 0; attempt < 10 && stage.homeTabs().isEmpty(); ++attempt) {
    x.clickAt(QPoint(frame->center().x() - 210, frame->bottom() - 45));
    waitUntil([&] { return !stage.homeTabs().isEmpty(); }, 5000);
  }
  return !stage.homeTabs().isEmpty();
}

// The menu at the right end of a call row on the home screen (its "⋮") offers "Call", which calls the row's
// number from here: the newest call of Avery's history, a missed one from 600.
void ProgramUnderX::aHomeRowsCallActionCallsItsNumber() {
  XSession& x = stage.x;
  const int known = static_cast<int>(stage.pbx->calls().size());
  ASSERT_TRUE(openHome()) << evidence("home_not_shown");
  // The rows' menu buttons by the dots of their glyph, in a band at the list's right end: nothing else there is
  // as light (the dates and lengths are grey).
  const auto menuDots = [&] {
    const QRect w = window();
    QList<QRect> dots;
    for (const QRect& block : x.findColourBlocks(QRect(w.right() - 90, w.top() + 140, 90, w.height() - 240), kMenuDot, 24, 2))
      if (block.width() <= 6 && block.height() <= 6) dots << block;
    return dots;
  };
  // Avery's role lists the home tabs Unread, All, Missed, Calls, ...: Calls is the fourth.
  ASSERT_TRUE(stage.openHomeTab(3, [&] { return !menuDots().isEmpty(); })) << evidence("home_no_call_rows");
  stage.screenAtRest();
  x.clickAt(menuDots()[0].center());
  // Avery may neither save contacts nor send texts: Call is the menu's first entry.
  stage.screenAtRest();
  x.xdotool({"key", "Down"});
  x.xdotool({"key", "Return"});
  const QString call = stage.waitPbxCall(known);
  ASSERT_FALSE(call.isEmpty()) << evidence("home_call_no_call");
  EXPECT_EQ(stage.pbx->call(call)["number"].toString(), "600");
  ASSERT_TRUE(stage.pbx->waitCallState(call, "confirmed", kPatienceMs)) << evidence("home_call_not_answered");
  stage.pbx->hangup(call);
  EXPECT_TRUE(stage.pbx->waitCallState(call, "ended", kPatienceMs));
}

// During an answered call the Transfer control offers a blind transfer; extension 601 tapped on the sheet's keys
// and "Transfer" send one REFER in the call, to 601, with Refer-To, Referred-By and Contact in that order. The
// PBX takes it and reports 601 answered; our leg ends and the call screen leaves.
void ProgramUnderX::blindTransferFromTheCallScreenEndsOurLeg() {
  XSession& x = stage.x;
  const int from = stage.pbxRequestCount();
  const qsizetype transfersBefore = stage.pbx->transfers().size();
  const QString call = pbxCallsAvery();
  ASSERT_FALSE(call.isEmpty()) << evidence("transfer_no_call");
  std::optional<QPoint> accept;
  ASSERT_TRUE(eventually([&] { return (accept = acceptInMainWindow()).has_value(); })) << evidence("transfer_not_ringing");
  x.clickAt(*accept);
  ASSERT_TRUE(stage.pbx->waitCallState(call, "confirmed", kPatienceMs)) << evidence("transfer_answer");

  // Transfer ends the controls' top row. The pointer, left where Accept was, could hover a control and hide
  // its plain fill: it goes to the window's top left corner first, and the top row must show Hold and Transfer.
  const QList<QRect> controls = callControls();
  ASSERT_GE(controlTopRow(controls).size(), 2) << evidence("transfer_no_controls");
  x.clickAt(controlTopRow(controls).last().center());
  // The type sheet's two cards: Blind Transfer above Attended Transfer.
  QList<QRect> cards;
  ASSERT_TRUE(eventually([&] {
    cards = x.findColourBlocks(mainWindowArea(), kOptionCard, 2, 40) + x.findColourBlocks(mainWindowArea(), kOptionCardHovered, 2, 40);
    return cards.size() == 2;
  })) << cards.size() << " cards\n" << evidence("transfer_no_type_sheet");
  std::sort(cards.begin(), cards.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
  x.clickAt(cards[0].center());

  const QList<QRect> keys = keypadKeys();
  ASSERT_EQ(keys.size(), 12) << evidence("transfer_no_keypad");
  for (const int key : {5, 10, 0}) x.clickAt(keys[key].center());  // 6 0 1
  std::optional<QPoint> transfer;
  ASSERT_TRUE(eventually([&] { return (transfer = restingInMainWindow(kAcceptGreen)).has_value(); }))
      << "Transfer is enabled once 601 is typed\n" << evidence("transfer_button_disabled");
  x.clickAt(*transfer);

  const QJsonObject refer = stage.pbxRequest(QStringLiteral("REFER"), 0, from);
  ASSERT_FALSE(refer.isEmpty()) << evidence("transfer_no_refer");
  EXPECT_EQ(PbxDouble::header(refer, QStringLiteral("Call-ID")), call) << "the REFER goes in the answered call";
  EXPECT_TRUE(PbxDouble::header(refer, QStringLiteral("Refer-To")).contains(QLatin1String("<sip:601@")))
      << PbxDouble::header(refer, QStringLiteral("Refer-To")).toStdString();
  EXPECT_TRUE(PbxDouble::header(refer, QStringLiteral("Referred-By")).contains(QStringLiteral("<sip:") + ProgramStage::kAvery + "@"))
      << PbxDouble::header(refer, QStringLiteral("Referred-By")).toStdString();
  QStringList names;
  for (const QJsonValue& h : refer.value("headers").toArray()) names << h.toArray().at(0).toString().toLower();
  const qsizetype referTo = names.indexOf(QStringLiteral("refer-to"));
  EXPECT_EQ(names.mid(referTo, 3), (QStringList{"refer-to", "referred-by", "contact"})) << names.join(", ").toStdString();

  ASSERT_TRUE(stage.pbx->waitCallState(call, "ended", kPatienceMs)) << "our leg ends once 601 answers\n" << evidence("transfer_leg_stays");
  const QJsonArray transfers = stage.pbx->transfers();
  ASSERT_EQ(transfers.size(), transfersBefore + 1);
  const QJsonObject taken = transfers.last().toObject();
  EXPECT_EQ(taken.value("call").toString(), call);
  EXPECT_EQ(taken.value("number").toString(), "601");
  EXPECT_EQ(taken.value("status").toInt(), 200);
  EXPECT_TRUE(eventually([&] { return !inMainWindow(kHangUpRed).has_value(); })) << evidence("transfer_screen_stays");
}

// On the dialer a held BackSpace keeps erasing as the keyboard repeats it, and a held Enter places one call:
// typed digits, all erased by one held key, then 600 and a held Enter reach the PBX as a single call to 600.
void ProgramUnderX::heldKeysOnTheDialerEraseAndCallOnce() {
  XSession& x = stage.x;
  const int known = static_cast<int>(stage.pbx->calls().size());
  const QRect callButton = openDialer();
  ASSERT_FALSE(callButton.isEmpty()) << evidence("keys_no_dialer");
  // The backspace button, at the row's right end, is lit white only while there is a number to erase.
  const QRect backspaceRow(callButton.right() + 1, callButton.top(), 3 * callButton.width(), callButton.height());
  const auto numberShown = [&] { return x.findColour(backspaceRow, 0xFFFFFF).has_value(); };
  ASSERT_FALSE(numberShown()) << evidence("keys_number_left");
  x.xdotool({"type", "--delay", "30", "4321"});
  ASSERT_TRUE(eventually(numberShown)) << evidence("keys_not_typed");
  // One press erases one digit: only the repeats of the held key clear all four.
  EXPECT_TRUE(x.holdKey(QStringLiteral("BackSpace"), 1, [&] { return !numberShown(); })) << evidence("keys_not_erased");

  x.xdotool({"type", "--delay", "30", "600"});
  const int from = stage.pbxRequestCount();
  const auto called = [&] { return stage.pbx->calls().size() > known; };
  ASSERT_TRUE(x.holdKey(QStringLiteral("Return"), 10, called)) << evidence("keys_no_call");
  const QString call = stage.waitPbxCall(known);
  EXPECT_EQ(stage.pbx->call(call)["number"].toString(), "600") << "the digits before the held backspace are gone";
  ASSERT_TRUE(stage.pbx->waitCallState(call, "confirmed", kPatienceMs)) << evidence("keys_not_answered");
  EXPECT_TRUE(stage.speakerHears(ProgramStage::kOurTone)) << "the echo of our microphone is heard";
  stage.pbx->hangup(call);
  EXPECT_TRUE(stage.pbx->waitCallState(call, "ended", kPatienceMs));
  // The dialer comes back: its call button where it was.
  EXPECT_TRUE(eventually([&] { return x.findColour(callButton, kAcceptGreen).has_value(); })) << evidence("keys_call_stays");
  EXPECT_EQ(stage.pbx->calls().size(), known + 1) << "one call for one held Enter";
  EXPECT_EQ(stage.inviteDialogs(from), 1) << "every INVITE belongs to the one call";
}

// A call Avery has on another device shows on the dialer as a row above the dial area; its green "Pull" brings
// the call here: the program's INVITE names that call in Replaces, the other device's call ends, the call is
// heard here, and once it is over the row is gone.
void ProgramUnderX::aCallOnAnotherDeviceIsPulledFromTheDialer() {
  XSession& x = stage.x;
  const QRect callButton = openDialer();
  ASSERT_FALSE(callButton.isEmpty()) << evidence("pull_no_dialer");
  const auto frame = x.geometry(stage.mainWindow());
  ASSERT_TRUE(frame);
  // The rows stand under the caller-id field, above the dial area: nothing else there is a solid green block.
  const QRect above(frame->x(), frame->y(), frame->width(), callButton.top() - frame->y() - 1);
  const auto pullButton = [&] { return x.findColourBlocks(above, kAcceptGreen, 0, 24).value(0); };
  ASSERT_TRUE(pullButton().isEmpty()) << evidence("pull_row_early");

  OtherDevice other(stage.certificates, stage.sipPassword);
  ASSERT_TRUE(eventually([&] { return other.helper.registered(); })) << evidence("pull_other_not_registered");
  const std::string far = other.dial("sip:600@localhost");
  ASSERT_FALSE(far.empty());
  ASSERT_TRUE(other.reaches(far, "CONFIRMED")) << evidence("pull_other_no_call");
  ASSERT_TRUE(eventually([&] { return !pullButton().isEmpty(); })) << evidence("pull_no_row");

  const int from = stage.pbxRequestCount();
  x.clickAt(pullButton().center());
  const QJsonObject invite = stage.pbxRequest(QStringLiteral("INVITE"), 0, from);
  const QString replaced = PbxDouble::header(invite, QStringLiteral("Replaces"));
  EXPECT_FALSE(replaced.isEmpty()) << evidence("pull_no_invite");
  EXPECT_TRUE(QString::fromStdString(far).startsWith(replaced)) << replaced.toStdString();
  EXPECT_TRUE(other.reaches(far, "ENDED")) << evidence("pull_other_keeps_call");
  const QString call = PbxDouble::header(invite, QStringLiteral("Call-ID"));
  ASSERT_TRUE(stage.pbx->waitCallState(call, "confirmed", kPatienceMs)) << evidence("pull_not_answered");
  EXPECT_TRUE(stage.speakerHears(ProgramStage::kOurTone)) << "the echo of our microphone is heard here";

  stage.pbx->hangup(call);
  EXPECT_TRUE(stage.pbx->waitCallState(call, "ended", kPatienceMs));
  EXPECT_TRUE(eventually([&] { return x.findColour(callButton, kAcceptGreen).has_value(); })) << evidence("pull_call_stays");
  EXPECT_TRUE(pullButton().isEmpty()) << evidence("pull_row_stays");
}

// During a call placed from the dialer's keys and call button, the tray's "Close App" hangs up with a BYE, lets go of the
// registration, and the program ends with exit code 0.
void ProgramUnderX::closeAppDuringACallHangsUpUnregistersAndExitsZero() {
  XSession& x = stage.x;
  const int known = static_cast<int>(stage.pbx->calls().size());
  const int from = stage.pbxRequestCount();
  const QRect callButton = openDialer();
  ASSERT_FALSE(callButton.isEmpty()) << evidence("no_dialer");
  // This time the extension is tapped on the dialer's own keys and called with its green button.
  const QList<QRect> keys = keypadKeys();
  ASSERT_EQ(keys.size(), 12) << evidence("dial_no_keypad");
  for (const int key : {5, 10, 10}) x.clickAt(keys[key].center());  // 6 0 0
  x.clickAt(callButton.center());
  const QString call = stage.waitPbxCall(known);
  ASSERT_FALSE(call.isEmpty()) << evidence("dial_no_call");
  EXPECT_EQ(stage.pbx->call(call)["number"].toString(), "600");
  ASSERT_TRUE(stage.pbx->waitCallState(call, "confirmed", kPatienceMs)) << evidence("dial_not_answered");
  EXPECT_TRUE(stage.speakerHears(ProgramStage::kOurTone)) << "the echo of our microphone is heard";
  const qsizetype registersBefore = stage.registers().size();

  // The program may be gone before its answer to the click reaches the bus: the exit is what counts.
  stage.tray->click(QStringLiteral("Close App"));
  ASSERT_TRUE(eventually([&] { return !stage.running(); })) << evidence("quit");
  EXPECT_EQ(stage.program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(stage.program.exitCode(), 0) << evidence("quit_code");
  EXPECT_FALSE(stage.pbxRequest(QStringLiteral("BYE"), 0, from).isEmpty()) << "the call ended with a BYE";
  EXPECT_EQ(stage.pbx->call(call)["state"].toString(), "ended");
  // Quitting leaves the registration to run out on the server: an un-REGISTER would also take the device's
  // push registration along.
  const QStringList registers = stage.registers();
  for (qsizetype i = registersBefore; i < registers.size(); ++i)
    EXPECT_FALSE(registers[i].contains(QLatin1String("expires=0 "))) << registers[i].toStdString();
  EXPECT_TRUE(stage.callLog().contains(call)) << "the call is in the SIP call log:\n" << stage.callLog().toStdString();
}

// One program start serves the cases, in order: each leaves the program signed in with no call, the last quits.
TEST_F(ProgramUnderX, OneSignedInRunAsAUserSeesIt) {
  {
    SCOPED_TRACE("answering from the bubble with the window in the tray");
    bubbleAnswersWhileTheWindowStaysInTheTray();
  }
  ASSERT_TRUE(stage.running());
  {
    SCOPED_TRACE("answering and hanging up on the call screen");
    theCallScreenAnswersAndHangsUpInTheMainWindow();
  }
  ASSERT_TRUE(stage.running());
  {
    SCOPED_TRACE("Escape silences a ringing call, back keeps the answered one");
    escapeSilencesTheRingAndBackKeepsTheCall();
  }
  ASSERT_TRUE(stage.running());
  {
    SCOPED_TRACE("a blind transfer from the call screen");
    blindTransferFromTheCallScreenEndsOurLeg();
  }
  ASSERT_TRUE(stage.running());
  {
    SCOPED_TRACE("held keys on the dialer");
    heldKeysOnTheDialerEraseAndCallOnce();
  }
  ASSERT_TRUE(stage.running());
  {
    SCOPED_TRACE("pulling a call from another device on the dialer");
    aCallOnAnotherDeviceIsPulledFromTheDialer();
  }
  ASSERT_TRUE(stage.running());
  {
    // Last before the end: the home screen's call rows stay on show, and their green would be taken for the
    // ringing screen's Accept.
    SCOPED_TRACE("the Call of a home row's menu");
    aHomeRowsCallActionCallsItsNumber();
  }
  ASSERT_TRUE(stage.running());
  SCOPED_TRACE("Close App during a call");
  closeAppDuringACallHangsUpUnregistersAndExitsZero();
}

}  // namespace

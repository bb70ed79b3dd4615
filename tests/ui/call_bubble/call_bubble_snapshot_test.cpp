// The snapshot: how it is derived from the engine's values and how the bubble reads its map form.

#include "presentation/desktop/call_bubble/call_bubble_derivation.h"
#include "services/desktop_call_bubble/call_bubble_snapshot.h"
#include "ui/call/scripted_call_engine.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace tolvane {
namespace {

using test::ScriptedCallEngine;

// Number and name are passed on exactly as given, so a case can tell a missing value from an empty
// or padded one.
AppCallState established(std::optional<QString> number, std::optional<QString> name, qint64 seconds = 0) {
  return {.status = CallStatus::Established, .direction = CallDirection::Incoming, .remoteNumber = number,
          .remoteName = name, .durationSeconds = seconds};
}

// Nothing is trimmed here: the padding some tests put around a number or display text has to reach
// the derivation, which is what removes it.
IncomingCallOffer ringingOffer(const QString& number, const QString& display) {
  return {.isIncomingCall = true, .callerNumber = number, .callerDisplay = display, .heading = "Sales · Main line"};
}

TEST(CallBubbleSnapshot, NothingToShowIsTheHiddenSnapshot) {
  ScriptedCallEngine engine;
  EXPECT_EQ(deriveCallBubbleSnapshot(engine, 3), CallBubbleSnapshot::hidden());
  // An ended call with no SIP call left shows nothing either.
  engine.state.set({.status = CallStatus::Ended});
  EXPECT_EQ(deriveCallBubbleSnapshot(engine, 3), CallBubbleSnapshot::hidden());
  // The lane keeps its last call object after the end: an ended or failed call is gone all the same (the
  // bubble stayed up showing "Call Ended" in the program).
  engine.activeSipCall = true;
  EXPECT_EQ(deriveCallBubbleSnapshot(engine, 3), CallBubbleSnapshot::hidden());
  engine.state.set({.status = CallStatus::Failed});
  EXPECT_EQ(deriveCallBubbleSnapshot(engine, 3), CallBubbleSnapshot::hidden());
  // A SIP call present with any other status keeps the bubble.
  engine.state.set({.status = CallStatus::Idle});
  EXPECT_TRUE(deriveCallBubbleSnapshot(engine, 3).visible);
}

// An offer with no established call behind it fills the main fields of the card. The number "
// +15550100 " comes out trimmed, and it is shown as well because it differs from the display name.
TEST(CallBubbleSnapshot, IncomingCallWithoutEstablishedCallIsIncomingMode) {
  ScriptedCallEngine engine;
  engine.offer.set(ringingOffer(" +15550100 ", "Ada Lovelace"));
  engine.state.set({.status = CallStatus::Ringing, .direction = CallDirection::Incoming});
  // A loud microphone on purpose: micLevel must still read 0 below, since a call that is only
  // ringing reports no level.
  engine.level.set(0.8);
  const auto s = deriveCallBubbleSnapshot(engine, 2);
  EXPECT_TRUE(s.visible);
  EXPECT_TRUE(s.incoming);
  EXPECT_FALSE(s.cannotAnswer);
  EXPECT_EQ(s.statusText, "Incoming call");
  EXPECT_EQ(s.heading, "Sales · Main line");
  EXPECT_EQ(s.displayName, "Ada Lovelace");
  EXPECT_EQ(s.number, "+15550100");
  EXPECT_TRUE(s.showNumber);
  EXPECT_EQ(s.micLevel, 0);
  EXPECT_EQ(s.networkQualityBars, 2);
  EXPECT_FALSE(s.hasWaitingCaller());
}

// Which call owns the card depends on the established one. Normally that call keeps the main
// fields and the offer goes into the waiting fields; once a transfer is being set up, the offer
// takes the card over with cannotAnswer set. The 42 seconds read as "00:42".
TEST(CallBubbleSnapshot, SecondCallDuringEstablishedCallWaitsUnlessTransferring) {
  ScriptedCallEngine engine;
  engine.state.set(established("+15550111", "Grace Hopper", 42));
  engine.offer.set(ringingOffer("+15550199", "Alan Turing"));
  auto s = deriveCallBubbleSnapshot(engine, 3);
  EXPECT_FALSE(s.incoming);
  EXPECT_EQ(s.displayName, "Grace Hopper");
  EXPECT_EQ(s.statusText, "00:42");
  EXPECT_EQ(s.waitingCallerName, "Alan Turing");
  EXPECT_EQ(s.waitingCallerNumber, "+15550199");
  EXPECT_TRUE(s.hasWaitingCaller());

  // An empty display text: the fields carry it, but there is no waiting caller to show.
  engine.offer.set(ringingOffer("+15550199", "  "));
  EXPECT_FALSE(deriveCallBubbleSnapshot(engine, 3).hasWaitingCaller());

  // While a transfer or conference is being set up the ringing call shows, but cannot be answered here.
  engine.offer.set(ringingOffer("+15550199", "Alan Turing"));
  // Only the transfer type is given, so nothing else accounts for the change from a waiting caller
  // to incoming mode.
  engine.state.set(engine.state.value().copyWith({.transferType = TransferType::Attended}));
  s = deriveCallBubbleSnapshot(engine, 3);
  EXPECT_TRUE(s.incoming);
  EXPECT_TRUE(s.cannotAnswer);
  EXPECT_EQ(s.displayName, "Alan Turing");
  // The ringing caller now stands in the main fields, so it must not be listed a second time as
  // waiting.
  EXPECT_FALSE(s.waitingCallerName);
}

// The same Ringing status reads "Ringing..." or "Incoming call" depending on direction. With no
// name known the number becomes the display name, and showNumber goes false so that it does not
// appear twice.
TEST(CallBubbleSnapshot, OutgoingCallRingingAtTheFarEnd) {
  ScriptedCallEngine engine;
  engine.state.set({.status = CallStatus::Ringing, .direction = CallDirection::Outgoing, .remoteNumber = "+15550123"});
  engine.fromHeading = "  Dialing from Support  ";
  const auto s = deriveCallBubbleSnapshot(engine, 1);
  EXPECT_FALSE(s.incoming);
  EXPECT_EQ(s.statusText, "Ringing...");
  EXPECT_TRUE(s.isOutgoing);
  EXPECT_EQ(s.fromHeading, "Dialing from Support");
  EXPECT_EQ(s.displayName, "+15550123");
  EXPECT_FALSE(s.showNumber);
}

// The bubble names the far end exactly as the call screen does.
TEST(CallBubbleSnapshot, ActiveNameFollowsTheCallScreensRule) {
  // The optionals keep "no value" apart from "empty text"; both must end up as "Unknown" when
  // there is nothing else to show.
  struct Case {
    std::optional<QString> number, name, directory;
    QString display;
    bool showNumber;
  };
  // The order of preference is the directory's name, then a usable network name, then the number,
  // then "Unknown". The words "NULL" and "Undefined" do not count as names, and neither does a
  // number that differs only in its spacing.
  const Case cases[] = {
      {"+15550100", "NULL", {}, "+15550100", false},
      {"+15550100", "Undefined", {}, "+15550100", false},
      {"", "", {}, "Unknown", false},
      {{}, {}, {}, "Unknown", false},
      {" +15550100 ", "Ada", {}, "Ada", true},
      {"+15550100", "Ada", "Ada Lovelace (Office)", "Ada Lovelace (Office)", true},
      // A network name that is only the number again is not a name.
      {"+15550100", "+1 555 0100", {}, "+15550100", false},
  };
  for (const auto& c : cases) {
    ScriptedCallEngine engine;
    engine.state.set(established(c.number, c.name));
    // The lookup is by number, so a case with a directory name must also give a number: it is
    // dereferenced here without a check.
    if (c.directory) engine.directory.insert(*c.number, *c.directory);
    const auto s = deriveCallBubbleSnapshot(engine, 3);
    EXPECT_EQ(s.displayName, c.display) << c.name.value_or("<none>").toStdString();
    EXPECT_EQ(s.showNumber, c.showNumber) << c.name.value_or("<none>").toStdString();
  }
}

TEST(CallBubbleSnapshot, StatusTextOfTheRunningCall) {
  struct Case {
    AppCallState state;
    QString text;
  };
  // Minutes are not carried into hours: 3725 seconds are 62 * 60 + 5, so "62:05", and 6000 seconds
  // give a three-digit "100:00". A status without a text of its own, such as Idle, falls back to
  // "Calling...".
  const Case cases[] = {
      {{.status = CallStatus::Established, .durationSeconds = 0}, "00:00"},
      {{.status = CallStatus::Established, .durationSeconds = 3725}, "62:05"},
      {{.status = CallStatus::Established, .durationSeconds = 6000}, "100:00"},
      {{.status = CallStatus::Ringing, .direction = CallDirection::Outgoing}, "Ringing..."},
      {{.status = CallStatus::Ringing, .direction = CallDirection::Incoming}, "Incoming call"},
      {{.status = CallStatus::Connecting}, "Connecting..."},
      {{.status = CallStatus::Idle}, "Calling..."},
  };
  for (const auto& c : cases) EXPECT_EQ(callBubbleStatusText(c.state), c.text);
}

TEST(CallBubbleSnapshot, MicrophoneLevelAndNetworkBarsAreClamped) {
  struct Case {
    double level;
    bool muted, held;
    int bars;
    int micLevel, shownBars;
  };
  // The level is a fraction turned into a rounded percentage: 0.004 is 0.4 and gives 0, 0.005 is
  // 0.5 and gives 1, and 1.2 stops at 100. Muted, held and NaN all give 0; NaN needs its own case
  // because every ordered comparison with it is false, so a plain clamp can let it through. Bars
  // stay within 0 to 3, so 5 becomes 3 and -1 becomes 0.
  const Case cases[] = {
      {0.004, false, false, 5, 0, 3}, {1.2, false, false, -1, 100, 0}, {0.005, false, false, 2, 1, 2},
      {0.9, true, false, 3, 0, 3},    {0.9, false, true, 3, 0, 3},     {std::nan(""), false, false, 3, 0, 3},
  };
  for (const auto& c : cases) {
    ScriptedCallEngine engine;
    auto state = established("+15550100", {});
    state.isMuted = c.muted;
    state.isOnHold = c.held;
    engine.state.set(state);
    engine.level.set(c.level);
    const auto s = deriveCallBubbleSnapshot(engine, c.bars);
    EXPECT_EQ(s.micLevel, c.micLevel) << c.level;
    EXPECT_EQ(s.networkQualityBars, c.shownBars) << c.bars;
  }
}

TEST(CallBubbleSnapshot, MapFormRoundTripsWithFixedKeys) {
  CallBubbleSnapshot s;
  s.visible = true;
  s.displayName = "Ada";
  s.number = "+15550100";
  s.fromHeading = "Dialing from Support";
  s.durationSeconds = 61;
  s.networkQualityBars = 2;
  s.micLevel = 40;
  s.waitingCallerName = "Alan";
  const QVariantMap map = s.toJson();
  // Every key is written even when its field is unset, so adding or removing a field changes this
  // count.
  EXPECT_EQ(map.size(), 19);
  // A key that is absent would also read as null here; the count above and the end of the text
  // below are what show that the key is really present.
  EXPECT_TRUE(map.value("waitingCallerNumber").isNull());
  EXPECT_EQ(CallBubbleSnapshot::fromJson(map), s);
  EXPECT_EQ(CallBubbleSnapshot::fromJson(CallBubbleSnapshot::hidden().toJson()), CallBubbleSnapshot::hidden());
  // The change-detection text keeps the fields in their order.
  const QString text = s.toJsonText();
  // The order can only be checked on the text: QVariantMap sorts its keys, which would put
  // "displayName" ahead of "visible".
  EXPECT_TRUE(text.startsWith(R"({"visible":true,"incoming":false,"heading":"","displayName":"Ada")")) << text.toStdString();
  EXPECT_TRUE(text.endsWith(R"("waitingCallerName":"Alan","waitingCallerNumber":null})")) << text.toStdString();
}

TEST(CallBubbleSnapshot, ReadingTheMapForm) {
  // Text that does not parse gives an empty object and so reads just like "{}". A typing slip in
  // one of these literals therefore shows up as default values, not as a parse error.
  const auto read = [](const char* json) {
    return CallBubbleSnapshot::fromJson(QJsonDocument::fromJson(json).object().toVariantMap());
  };
  // Only a real boolean true makes the bubble visible. Other types count as false and do not
  // throw, unlike the wrongly typed fields further down.
  EXPECT_FALSE(read(R"({"visible": "true"})").visible);
  EXPECT_FALSE(read(R"({"visible": 1})").visible);
  EXPECT_TRUE(read(R"({"visible": true})").visible);
  EXPECT_EQ(read("{}"), CallBubbleSnapshot::hidden());
  EXPECT_EQ(read(R"({"micLevel": 250.7})").micLevel, 100);
  EXPECT_EQ(read(R"({"micLevel": -3})").micLevel, 0);
  // Fractions are cut off, not rounded: 2.9 bars are 2.
  EXPECT_EQ(read(R"({"networkQualityBars": 2.9})").networkQualityBars, 2);
  // The value is limited before the conversion, because turning a double outside the range of
  // qint64 into one is undefined. 9e18 lies just under the largest qint64, about 9.22e18.
  EXPECT_EQ(read(R"({"durationSeconds": 1e300})").durationSeconds, qint64(9e18));
  // Null means different things by field: a plain text such as heading becomes empty, while an
  // optional such as number becomes unset. An empty number stays set.
  EXPECT_EQ(read(R"({"heading": null, "number": null})").heading, "");
  EXPECT_FALSE(read(R"({"number": null})").number);
  EXPECT_EQ(read(R"({"number": ""})").number, "");

  for (const char* wrong : {R"({"displayName": 5})", R"({"number": true})", R"({"micLevel": "50"})",
                            R"({"durationSeconds": [1]})", R"({"waitingCallerName": {}})"})
    EXPECT_THROW(read(wrong), std::invalid_argument) << wrong;
  // JSON has no way to write infinity, so this map is built directly instead of going through the
  // reader above.
  QVariantMap notFinite{{"micLevel", std::numeric_limits<double>::infinity()}};
  EXPECT_THROW(CallBubbleSnapshot::fromJson(notFinite), std::invalid_argument);
}

}  // namespace
}  // namespace tolvane

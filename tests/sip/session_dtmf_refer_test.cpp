// Keypad tones by INFO (the queue on the virtual clock, the limits, what is refused), INFO from the far end,
// and transfers both ways against the scripted peer.

#include "established_call_fixture.h"
#include "varrow/core/errors.h"
#include "varrow/rtc_session/refer_subscriber.h"

#include <algorithm>

namespace varrow::test {
namespace {

using tolvane::test::waitUntil;

// The tests play the far end by hand: `take` fetches the next message of the agent that starts
// with a given text, `answer` responds to it, and `farRequest` sends a request the other way and
// gives back the agent's response. Tone timing runs on the virtual clock, so a pause is over only
// when a test advances it.
class DtmfReferTest : public EstablishedCallTest {
 public:
  // The peer answers our in-dialog request.
  void answer(const QString& request, int code) { respond(request, code, "far", {}, false); }

  // The REFER's subscription id: its CSeq number.
  static QString idOf(const QString& refer) { return headerValues(refer, "CSeq").value(0).section(' ', 0, 0); }
  // The subscription state always says active, even for a final status, so what the agent reports
  // has to come from the status line in `body`.
  QString notify(const QString& body, const QString& event = QStringLiteral("refer")) {
    return farRequest("NOTIFY", body, "Event: " + event + "\r\nSubscription-State: active\r\n",
                      QStringLiteral("message/sipfrag;version=2.0"));
  }
};

TEST_F(DtmfReferTest, TonesGoOneInfoAtATimeWithTheirPausesAndLimits) {
  auto session = established();
  QStringList tones;
  session->on<EventNewDTMF>([&](const EventNewDTMF& e) {
    // Events that carry a request are tones from the far end. Only our own are collected here.
    if (!e.request) tones << QStringLiteral("%1/%2").arg(QChar(*e.tone)).arg(*e.duration);
  });

  session->sendDTMF("1,2");
  QString info = take("INFO ");
  EXPECT_EQ(bodyOf(info), "Signal=1\r\nDuration=100");
  EXPECT_EQ(headerValues(info, "Content-Type").value(0), "application/dtmf-relay");
  answer(info, 200);
  // 600 ms after the tone, then 2 s for the comma.
  clock->advance(2599);
  // The check makes a round trip through the agent, so an INFO sent too early would be seen
  // without waiting in real time.
  EXPECT_TRUE(nothingMoreReceived());
  // This completes the 2600 ms: 100 for the tone, 500 for the gap and 2000 for the comma.
  clock->advance(1);
  info = take("INFO ");
  EXPECT_EQ(bodyOf(info), "Signal=2\r\nDuration=100");
  answer(info, 200);
  // Lets the pause after the last tone run out, so that the first tone of the next case goes at
  // once.
  clock->advance(600);

  struct Case {
    DtmfOptions given;
    int duration, gap;
    qint64 pause;  // until the next tone may go
  };
  // Durations are held to 70 through 6000 ms and the gap to at least 50, and those values are
  // returned and sent. The pause, however, adds the values as given: 30 + 500 = 530, 7000 + 500 =
  // 7500 and 100 + 10 = 110. A `sendInterval` replaces the sum, so 200 + 500 becomes 1000.
  const Case cases[] = {
      {{.duration = 30}, 70, 500, 530},
      {{.duration = 7000}, 6000, 500, 7500},
      {{.interToneGap = 10}, 100, 50, 110},
      {{.duration = 200, .sendInterval = 1000}, 200, 500, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration);
    const DtmfOptions used = session->sendDTMF("a#", c.given);
    EXPECT_EQ(used.duration, c.duration);
    EXPECT_EQ(used.interToneGap, c.gap);
    info = take("INFO ");
    // Letters go out in upper case, whatever was passed.
    EXPECT_EQ(bodyOf(info), QStringLiteral("Signal=A\r\nDuration=%1").arg(c.duration));
    answer(info, 200);
    clock->advance(c.pause - 1);
    EXPECT_TRUE(nothingMoreReceived());
    clock->advance(1);
    info = take("INFO ");
    EXPECT_TRUE(bodyOf(info).startsWith("Signal=#"));
    answer(info, 200);
    clock->advance(c.pause);
  }
  EXPECT_EQ(tones.first(), "1/100");

  // One bad character refuses the whole text: the "1" and "2" of "12x" are not sent either, as the
  // next check shows.
  for (const char* bad : {"", " ", "E", "12x"}) EXPECT_THROW(session->sendDTMF(bad), TypeError) << bad;
  EXPECT_TRUE(nothingMoreReceived());

  // Tones still queued when the call ends are dropped.
  session->sendDTMF("345");
  answer(take("INFO "), 200);
  session->terminate();
  take("BYE ");
  // Far longer than the 600 ms each queued tone would have needed, so "4" and "5" would have gone
  // out by now.
  clock->advance(10000);
  EXPECT_TRUE(nothingMoreReceived());
  EXPECT_THROW(session->sendDTMF("1"), InvalidStateError);
}

TEST_F(DtmfReferTest, InfoFromTheFarEnd) {
  auto session = established();
  // This list hides the fixture's index of the same name, which `take` keeps using.
  QStringList seen;
  session->on<EventNewDTMF>([&](const EventNewDTMF& e) {
    if (e.request) seen << QStringLiteral("dtmf %1/%2").arg(QChar(*e.tone)).arg(*e.duration);
  });
  session->on<EventNewInfo>([&](const EventNewInfo&) { seen << "info"; });
  struct Case {
    const char* contentType;
    const char* body;
    const char* code;
    const char* seen;  // empty: nothing
  };
  // The content type is compared without regard to case or parameters, bare line feeds and a space
  // after "=" are accepted, and a missing duration counts as 100. The key "signal" in lower case
  // is not recognised: the INFO is still answered with 200, but no event is raised. Other types
  // become a plain info event, and a body without a type is refused.
  const Case cases[] = {
      {"Application/DTMF-Relay; charset=x", "Signal= 5\nDuration=160", "200", "dtmf 5/160"},
      {"application/dtmf-relay", "Signal=#\r\n", "200", "dtmf #/100"},
      {"application/dtmf-relay", "signal=5\nDuration=160", "200", ""},
      {"text/plain", "hello", "200", "info"},
      {"", "Signal=5", "415", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    seen.clear();
    const QString answer = farRequest("INFO", c.body, {}, c.contentType);
    EXPECT_TRUE(startLine(answer).startsWith(QStringLiteral("SIP/2.0 ") + c.code)) << answer.toStdString();
    EXPECT_EQ(seen.join(","), c.seen);
  }
}

TEST_F(DtmfReferTest, AReferReportsItsOutcomeAndTheFarEndsProgress) {
  auto session = established();
  QStringList events;
  auto handlers = std::make_shared<EventManager>();
  handlers->on<EventReferRequestSucceeded>([&](const EventReferRequestSucceeded&) { events << "succeeded"; });
  handlers->on<EventReferRequestFailed>([&](const EventReferRequestFailed&) { events << "request failed"; });
  handlers->on<EventReferTrying>([&](const EventReferTrying&) { events << "trying"; });
  handlers->on<EventReferProgress>([&](const EventReferProgress&) { events << "progress"; });
  handlers->on<EventReferAccepted>([&](const EventReferAccepted&) { events << "accepted"; });
  handlers->on<EventReferFailed>([&](const EventReferFailed&) { events << "failed"; });

  // A bare name is completed with the account's domain, which gives the address checked below.
  ASSERT_TRUE(session->refer("carol", {.extraHeaders = {"X-Outbound-DID: 100"}, .eventHandlers = handlers}));
  const QString refer = take("REFER ");
  const QStringList lines = refer.section("\r\n\r\n", 0, 0).split("\r\n");
  EXPECT_TRUE(lines.contains("X-Outbound-DID: 100"));
  // A list search by expression has to match the whole line, hence the trailing ".*". The position
  // then serves to check that the next two headers follow directly.
  const qsizetype at = lines.indexOf(QRegularExpression("^Refer-To: .*"));
  ASSERT_GE(at, 0);
  EXPECT_EQ(lines.value(at), "Refer-To: <sip:carol@example.com>");
  EXPECT_EQ(lines.value(at + 1), "Referred-By: <sip:alice@example.com>");
  EXPECT_TRUE(lines.value(at + 2).startsWith("Contact: "));
  answer(refer, 202);
  // Waits until the agent has handled the 202, so that "succeeded" is in the list before the first
  // NOTIFY can add to it.
  ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));

  // The only subscription takes a NOTIFY without id too.
  EXPECT_TRUE(startLine(notify("SIP/2.0 100 Trying")).startsWith("SIP/2.0 200"));
  // With "CSeq: 5 REFER" this gives "refer;id=5".
  const QString withId = "refer;id=" + idOf(refer);
  for (const char* body : {"SIP/2.0 180 Ringing", "not a status line", "SIP/2.0 200 OK"})
    EXPECT_TRUE(startLine(notify(body, withId)).startsWith("SIP/2.0 200")) << body;
  // Four NOTIFYs were answered with 200, but the unreadable one left no event, so only three
  // follow "succeeded".
  EXPECT_EQ(events, (QStringList{"succeeded", "trying", "progress", "accepted"}));
  // Over: a later NOTIFY of that subscription is not known; another package is refused.
  EXPECT_TRUE(startLine(notify("SIP/2.0 200 OK", withId)).startsWith("SIP/2.0 481"));
  EXPECT_TRUE(startLine(notify("x", "dialog")).startsWith("SIP/2.0 489"));

  // Refused: reported, and the subscription is gone.
  events.clear();
  ASSERT_TRUE(session->refer("sip:dave@example.com", {.eventHandlers = handlers}));
  const QString refused = take("REFER ");
  answer(refused, 403);
  // The failure event has to be in before the NOTIFY below, which would otherwise meet a
  // subscription still waiting for its answer.
  ASSERT_TRUE(waitUntil([&] { return events == QStringList{"request failed"}; }));
  EXPECT_TRUE(startLine(notify("SIP/2.0 100 Trying", "refer;id=" + idOf(refused))).startsWith("SIP/2.0 481"));

  // An attended transfer names the dialog to replace, encoded.
  ASSERT_TRUE(session->refer("carol", {.replaces = ReplacesTarget{"abc@host", "1", "2"}}));
  // The "@", ";" and "=" of the dialog's identity are escaped, because unescaped they would be
  // read as parts of the address itself.
  EXPECT_EQ(headerValues(take("REFER "), "Refer-To").value(0),
            "<sip:carol@example.com?Replaces=abc%40host%3Bto-tag%3D1%3Bfrom-tag%3D2>");
  EXPECT_THROW(session->refer("sip:"), TypeError);
}

TEST_F(DtmfReferTest, AReferFromTheFarEndIsTakenOnlyForThisAccountsDomain) {
  auto session = established();
  std::vector<EventCallRefer> refers;
  session->on<EventCallRefer>([&](const EventCallRefer& e) { refers.push_back(e); });

  struct Case {
    const char* referTo;
    const char* code;
  };
  // The domain is compared as a whole, so a host that merely begins with "example.com" is refused.
  // In the last row the domain fits, but the decoded Replaces value would hold a line break and so
  // start a header of its own in the new INVITE.
  const Case refused[] = {
      {"<sip:200@evil.example>", "403"},
      {"<sips:200@example.com.evil.example>", "403"},
      {"<sip:200@example.com?Replaces=abc%0D%0AX-Evil%3A%201%3Bto-tag%3D1%3Bfrom-tag%3D2>", "400"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.referTo);
    EXPECT_TRUE(startLine(farRequest("REFER", {}, QStringLiteral("Refer-To: %1\r\n").arg(c.referTo)))
                    .startsWith(QStringLiteral("SIP/2.0 ") + c.code));
  }
  EXPECT_TRUE(refers.empty());
  // A refused REFER opens no subscription, so no NOTIFY may follow it.
  EXPECT_TRUE(nothingMoreReceived());

  const QString accepted =
      farRequest("REFER", {}, "Refer-To: <sip:200@example.com?Replaces=abc%3Bto-tag%3D1%3Bfrom-tag%3D2>\r\n");
  EXPECT_TRUE(startLine(accepted).startsWith("SIP/2.0 202"));
  // This report goes out before the application has accepted the transfer.
  const QString trying = take("NOTIFY ");
  EXPECT_EQ(bodyOf(trying), "SIP/2.0 100 Trying");
  EXPECT_EQ(headerValues(trying, "Subscription-State").value(0), "active;expires=300");
  EXPECT_EQ(headerValues(trying, "Event").value(0), QStringLiteral("refer;id=%1").arg(cseq));
  answer(trying, 200);
  ASSERT_EQ(refers.size(), 1u);
  // The target comes without its Replaces part, which returns decoded as a header of the INVITE
  // below.
  EXPECT_EQ(refers[0].target, "sip:200@example.com");

  ASSERT_TRUE(refers[0].accept({}, callOptions()));
  const QString invite = take("INVITE sip:200@example.com");
  ASSERT_FALSE(invite.isEmpty());
  EXPECT_EQ(headerValues(invite, "Replaces").value(0), "abc;to-tag=1;from-tag=2");
  // The tag "new" makes this a dialog of its own, apart from the referring call.
  respond(invite, 180, "new");
  const QString ringing = take("NOTIFY ");
  // The new call's status line is passed on with the peer's own reason phrase, not a standard
  // text.
  EXPECT_EQ(bodyOf(ringing), "SIP/2.0 180 Scripted");
  EXPECT_EQ(headerValues(ringing, "Subscription-State").value(0), "active;expires=300");
  answer(ringing, 200);
  respond(invite, 486, "new");
  const QString busy = take("NOTIFY ");
  EXPECT_EQ(bodyOf(busy), "SIP/2.0 486 Scripted");
  // A final answer ends the subscription along with the report.
  EXPECT_EQ(headerValues(busy, "Subscription-State").value(0), "terminated;reason=noresource");
}

TEST_F(DtmfReferTest, TheTransferredCallsProgressIsNotReportedAfterTheReferringCallEnded) {
  auto session = established();
  std::vector<EventCallRefer> refers;
  session->on<EventCallRefer>([&](const EventCallRefer& e) { refers.push_back(e); });
  farRequest("REFER", {}, "Refer-To: <sip:200@example.com>\r\n");
  answer(take("NOTIFY "), 200);
  ASSERT_EQ(refers.size(), 1u);
  // Filled by the callback given to `accept`, because the test needs the new session to hang it up
  // later.
  RTCSession* transferred = nullptr;
  ASSERT_TRUE(refers[0].accept([&](RTCSession& s) { transferred = &s; }, callOptions()));
  const QString invite = take("INVITE sip:200@example.com");
  ASSERT_FALSE(invite.isEmpty());
  ASSERT_NE(transferred, nullptr);
  respond(invite, 180, "new");
  // This NOTIFY proves that progress was being reported, so its absence after the BYE means
  // something.
  answer(take("NOTIFY "), 200);

  // Both calls hung up in one turn (a sign-out): the referring call's BYE goes first, and the new call's
  // cancellation is no longer reported in its dialog.
  const qsizetype mark = seen;
  session->terminate();
  transferred->terminate();
  EXPECT_FALSE(take("BYE ").isEmpty());
  EXPECT_FALSE(take("CANCEL ").isEmpty());
  settle();
  const QStringList sent = peer->received.mid(mark);
  // Only what follows the BYE matters, since a NOTIFY before it would still belong to a live
  // dialog.
  const auto bye = std::find_if(sent.begin(), sent.end(), [](const QString& m) { return m.startsWith("BYE "); });
  ASSERT_NE(bye, sent.end());
  for (auto later = bye; later != sent.end(); ++later) EXPECT_FALSE(later->startsWith("NOTIFY ")) << later->toStdString();
}

}  // namespace
}  // namespace varrow::test

// Dialogs inside a running agent: the peer is a scripted TLS WebSocket server that writes in-dialog requests
// and answers the dialog's own requests; timers run on the virtual clock.

#include "varrow/dialog/dialog.h"

#include "varrow/core/errors.h"
#include "varrow/message/message_parser.h"
#include "varrow/message/outgoing_request.h"
#include "varrow/ua/ua.h"

#include "scripted_peer.h"
#include "support/test_environment.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace varrow {
namespace {

using namespace varrow::test;
using tolvane::test::waitUntil;

// Gives the values of the matching header lines in message order, or an empty list. The pattern
// wants a colon and exactly one space, so a header written without the space is not found; that is
// why the Retry-After test has its own expression.
QStringList headers(const QString& message, const QString& name) {
  // MultilineOption lets ^ match at each line start, and excluding \r from the capture keeps the
  // line ending out of the value.
  const QRegularExpression re("^" + QRegularExpression::escape(name) + ": ([^\r\n]*)",
                              QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
  QStringList values;
  for (auto it = re.globalMatch(message); it.hasNext();) values << it.next().captured(1);
  return values;
}

// "7 INFO" gives 7. Text that does not begin with a number gives 0.
int cseqOf(const QString& message) { return headerValue(message, "CSeq").split(' ')[0].toInt(); }
QString requestUri(const QString& message) { return message.section(' ', 1, 1); }

// A message from bob, the peer: our tag is "ab", bob's "xy". `extra` holds whole header lines.
std::string fromPeer(const std::string& method, int cseq, const std::string& callId, const std::string& extra = "",
                     const std::string& body = "") {
  // The counter outlives the call, so each message gets a branch of its own. SIP takes a repeated
  // branch for a retransmission, and the agent could then answer from the old transaction without
  // asking the dialog; the test that sends the same ACK twice depends on this.
  static int branch = 0;
  return method + " sip:alice@example.com SIP/2.0\r\n" +
         "Via: SIP/2.0/WSS peer.invalid;branch=z9hG4bK-d" + std::to_string(++branch) + "\r\n" +
         "Max-Forwards: 70\r\nTo: <sip:alice@example.com>;tag=ab\r\nFrom: <sip:bob@example.com>;tag=xy\r\n" +
         "Call-ID: " + callId + "\r\nCSeq: " + std::to_string(cseq) + " " + method + "\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A response to an INVITE of ours (From alice;tag=ab, To bob;tag=xy).
std::string answerToUs(int code, const std::string& callId, const std::string& extra) {
  // The tests hand this text to parse() and do not send it, so the fixed branch need not match a
  // transaction. The CSeq is fixed at 1, which is where a dialog built from it starts counting its
  // own requests.
  return "SIP/2.0 " + std::to_string(code) + " Scripted\r\nVia: SIP/2.0/WSS client.invalid;branch=z9hG4bK-r\r\n" +
         "To: <sip:bob@example.com>;tag=xy\r\nFrom: <sip:alice@example.com>;tag=ab\r\nCall-ID: " + callId +
         "\r\nCSeq: 1 INVITE\r\n" + extra + "Content-Length: 0\r\n\r\n";
}

// The Contact becomes the dialog's remote target, the Request-URI of its own requests. Creating a
// dialog without one throws.
const std::string kBobContact = "Contact: <sip:bob@10.0.0.1;transport=ws>\r\n";
// Two routes in a known order, so a test can see whether the dialog kept or reversed them.
const std::string kRecordRoutes = "Record-Route: <sip:a.invalid;lr>\r\nRecord-Route: <sip:b.invalid;lr>\r\n";

// Stands in for a session: the dialog passes on the requests it accepts, and a test counts them to
// tell accepted requests from those refused before they got here.
struct TestOwner : DialogOwner {
  explicit TestOwner(UA& agent) : ua(agent) {}
  UA& ownerUa() override { return ua; }
  void receiveRequest(const std::shared_ptr<IncomingRequest>& request) override {
    received.push_back(request);
    // SIP has no response to an ACK, so it is recorded and left alone. With autoAnswer off, a test
    // replies later through the stored request.
    if (autoAnswer && request->method != SipMethod::ACK) request->reply(200);
  }
  UA& ua;
  bool autoAnswer = true;
  std::vector<std::shared_ptr<IncomingRequest>> received;
};

// What the events of one in-dialog request said, in order.
void track(const std::shared_ptr<EventManager>& handlers, QStringList* log) {
  // The handlers keep the bare pointer, so the list must live as long as events can arrive. Tests
  // compare the whole list, which makes an unexpected extra event fail as well as a missing one.
  handlers->on<EventOnSuccessResponse>([log](const EventOnSuccessResponse& e) { *log << QString("success %1").arg(*e.response->status_code); });
  handlers->on<EventOnErrorResponse>([log](const EventOnErrorResponse& e) { *log << QString("error %1").arg(*e.response->status_code); });
  handlers->on<EventOnDialogError>([log](const EventOnDialogError&) { *log << "dialog error"; });
  handlers->on<EventOnRequestTimeout>([log](const EventOnRequestTimeout&) { *log << "timeout"; });
  handlers->on<EventOnTransportError>([log](const EventOnTransportError&) { *log << "transport error"; });
  handlers->on<EventOnAuthenticated>([log](const EventOnAuthenticated& e) { *log << QString("authenticated %1").arg(e.request->cseq); });
}

// Runs a real agent against a real TLS socket while its timers follow the virtual clock. Tests
// either push bob's text through exchange() and read the answers, or let a dialog send, fetch the
// request with takeRequest() and reply with answer().
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer = startPeer(certificates);
    ASSERT_TRUE(peer);
    Settings settings = credentialedPeerSettings(*peer, certificates);
    // Registration is off so that it does not mix with the dialog traffic the tests look at.
    settings.register_ = false;
    ua = std::make_unique<UA>(settings);
    // The agent turns away in-dialog INVITEs unless something takes sessions.
    ua->on<EventNewRTCSession>([](const EventNewRTCSession&) {});
    ua->start();
    // The two ends notice the connection separately, so both have to report it before a test
    // starts.
    ASSERT_TRUE(waitUntil([&] { return ua->status() == UAStatus::ready && peer->connections == 1; }));
    owner = std::make_unique<TestOwner>(*ua);
  }

  // Only builds the message. It does not pass through the agent's receiving path, so creating a
  // dialog from it puts no traffic on the socket.
  std::shared_ptr<IncomingMessage> parse(const std::string& text) { return parseMessage(text, ua.get()); }

  // This side answered bob's INVITE (CSeq `cseq`): a UAS dialog.
  std::shared_ptr<Dialog> answeredDialog(const std::string& callId, int cseq = 3, TestOwner* who = nullptr) {
    // CSeq 3 becomes the highest number seen from bob, which is why later requests in the tests
    // start at 4. The caller must hold the returned pointer, since a destroyed dialog leaves the
    // agent's map.
    return Dialog::create(who ? *who : *owner, parse(fromPeer("INVITE", cseq, callId, kBobContact + kRecordRoutes)),
                          DialogType::UAS);
  }

  QStringList exchange(const std::string& text, int expectedAnswers) {
    clock->flush();  // the last timers of earlier transactions
    // The qualification is needed because this member hides the free function of the same name.
    return test::exchange(*peer, text, expectedAnswers);
  }

  // The next request of `method` that reached the peer.
  QString takeRequest(const QString& method) {
    // Searches onward from `seen`, passing over other messages for good, so requests must be taken
    // in the order they arrive. If none turns up within 3000 ms the result is an empty string.
    QString found;
    waitUntil([&] {
      for (; seen < peer->received.size(); ++seen) {
        if (peer->received[seen].startsWith(method + " ")) {
          // The increment is done here because returning skips the one in the loop header; without
          // it the next call would find the same request again.
          found = peer->received[seen++];
          return true;
        }
      }
      return false;
    }, 3000);
    return found;
  }

  void answer(const QString& request, int code, const QString& extra = {}) {
    clock->flush();
    peer->sendText(responseTo(request, code, extra));
    // The round trip lets the agent work through the response first, so callers can check events
    // and flags straight away.
    EXPECT_TRUE(roundTrip(*peer));
  }

  // Members are destroyed in reverse order: the owner goes before the agent it refers to, the
  // agent before its peer, and the clock last.
  ScopedVirtualClock clock;
  TestCertificates certificates;
  std::unique_ptr<TlsWebSocketServer> peer;
  std::unique_ptr<UA> ua;
  std::unique_ptr<TestOwner> owner;
  // Index of the first received message that takeRequest() has not looked at.
  qsizetype seen = 0;
};

TEST(DialogIdTest, TextIsThePartsJoinedAndTheMapFormReadsTheSameKeys) {
  const DialogId id{"c1", "ab", "xy"};
  // There is no separator between the parts: "c1" + "ab" + "xy".
  EXPECT_EQ(id.toString(), "c1abxy");
  const DialogId read = DialogId::fromMap({{"call_id", "c1"}, {"local_tag", "ab"}, {"remote_tag", "xy"}});
  EXPECT_EQ(read.toString(), "c1abxy");
  EXPECT_EQ(read.local_tag, "ab");
}

TEST_F(DialogTest, TheAgentFindsTheDialogByEitherTagOrderUntilItEnds) {
  // No Contact means no remote target. The failed creation must not leave an entry behind, hence
  // the count of 0.
  EXPECT_THROW(Dialog::create(*owner, parse(fromPeer("INVITE", 1, "nocontact")), DialogType::UAS), DialogError);
  EXPECT_EQ(ua->openDialogs(), 0);

  auto uas = answeredDialog("c1");
  EXPECT_EQ(uas->id().toString(), "c1abxy");
  EXPECT_EQ(ua->findDialog("c1", "ab", "xy"), uas.get());
  // The same two tags swap places depending on which side sent the message, so the lookup has to
  // accept both orders.
  EXPECT_EQ(ua->findDialog("c1", "xy", "ab"), uas.get());
  EXPECT_EQ(exchange(fromPeer("INFO", 4, "c1"), 1), QStringList{"200"});
  ASSERT_EQ(owner->received.size(), 1u);

  // A dialog this side created from an answer: local tag from From, remote from To, same key.
  auto uac = Dialog::create(*owner, parse(answerToUs(200, "c2", kBobContact)), DialogType::UAC);
  EXPECT_EQ(uac->id().toString(), "c2abxy");
  // The number 1 is fine here: this dialog came from a response and has seen no request of bob's
  // to compare with.
  EXPECT_EQ(exchange(fromPeer("INFO", 1, "c2"), 1), QStringList{"200"});
  EXPECT_EQ(owner->received.size(), 2u);

  // The test still holds the pointer, so it is terminate() and not destruction that removes this
  // one.
  uas->terminate();
  EXPECT_EQ(ua->findDialog("c1", "ab", "xy"), nullptr);
  EXPECT_EQ(exchange(fromPeer("BYE", 5, "c1"), 1), QStringList{"481"});
  uac.reset();  // dropped without terminate: it leaves the map all the same
  EXPECT_EQ(ua->openDialogs(), 0);
  EXPECT_EQ(exchange(fromPeer("BYE", 2, "c2"), 1), QStringList{"481"});
  // Still 2: both BYEs got their 481 without reaching the owner.
  EXPECT_EQ(owner->received.size(), 2u);
}

TEST_F(DialogTest, StateAndRouteSetComeFromTheCreatingMessage) {
  // stateAsked is what the caller passes and state what results. The two response rows ask for the
  // opposite of what their status code implies, and the code wins; for a received INVITE the asked
  // state is kept.
  struct Case {
    const char* name;
    std::string message;
    DialogType type;
    int stateAsked;
    int state;
    std::vector<std::string> routeSet;
  };
  const std::vector<std::string> forward{"<sip:a.invalid;lr>", "<sip:b.invalid;lr>"};
  const std::vector<std::string> reversed{forward[1], forward[0]};
  const Case cases[] = {
      {"180 makes an early dialog", answerToUs(180, "s1", kBobContact + kRecordRoutes), DialogType::UAC,
       Dialog::kConfirmed, Dialog::kEarly, reversed},
      {"200 makes a confirmed one", answerToUs(200, "s2", kBobContact + kRecordRoutes), DialogType::UAC,
       Dialog::kEarly, Dialog::kConfirmed, reversed},
      {"a received INVITE keeps the order", fromPeer("INVITE", 3, "s3", kBobContact + kRecordRoutes),
       DialogType::UAS, Dialog::kEarly, Dialog::kEarly, forward},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialog = Dialog::create(*owner, parse(c.message), c.type, c.stateAsked);
    EXPECT_EQ(dialog->state(), c.state);
    EXPECT_EQ(dialog->routeSet(), c.routeSet);
    EXPECT_EQ(dialog->remoteTarget()->toString(), "sip:bob@10.0.0.1;transport=ws");
  }

  auto early = Dialog::create(*owner, parse(answerToUs(183, "s4", kBobContact + kRecordRoutes)), DialogType::UAC);
  // The 200 confirms the dialog and replaces both earlier routes with its own single one.
  early->update(*parse(answerToUs(200, "s4", "Contact: <sip:bob@10.0.0.9>\r\nRecord-Route: <sip:c.invalid;lr>\r\n")),
                DialogType::UAC);
  EXPECT_EQ(early->state(), Dialog::kConfirmed);
  EXPECT_EQ(early->routeSet(), std::vector<std::string>{"<sip:c.invalid;lr>"});
  EXPECT_EQ(early->remoteTarget()->toString(), "sip:bob@10.0.0.1;transport=ws");
}

TEST_F(DialogTest, OwnRequestsCountFromARandomStartAndAckAndCancelKeepTheInviteNumber) {
  auto dialog = answeredDialog("q1");
  // There is no number until the first own request draws one.
  EXPECT_FALSE(dialog->localSeqnum());
  dialog->sendRequest(SipMethod::BYE);
  const QString bye = takeRequest("BYE");
  const int first = cseqOf(bye);
  // The start is random between 1 and 10000, so the steps below are checked as offsets from it.
  EXPECT_GE(first, 1);
  EXPECT_LE(first, 10000);
  // The Request-URI is the remote target even with a route set; the routes travel in Route
  // headers.
  EXPECT_EQ(requestUri(bye), "sip:bob@10.0.0.1;transport=ws");
  EXPECT_EQ(headers(bye, "Route"), (QStringList{"<sip:a.invalid;lr>", "<sip:b.invalid;lr>"}));
  EXPECT_TRUE(headerValue(bye, "From").contains("<sip:alice@example.com>;tag=ab")) << bye.toStdString();
  EXPECT_TRUE(headerValue(bye, "To").contains("<sip:bob@example.com>;tag=xy")) << bye.toStdString();
  EXPECT_EQ(headerValue(bye, "Call-ID"), "q1");

  struct Step {
    SipMethod method;
    const char* name;
    int offset;  // from the first request's number
  };
  // If the BYE had 500, the INVITE gets 501, ACK and CANCEL repeat 501 because they refer to that
  // INVITE, and INFO moves on to 502.
  const Step steps[] = {{SipMethod::INVITE, "INVITE", 1}, {SipMethod::ACK, "ACK", 1}, {SipMethod::CANCEL, "CANCEL", 1},
                        {SipMethod::INFO, "INFO", 2}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    dialog->sendRequest(s.method);
    EXPECT_EQ(headerValue(takeRequest(s.name), "CSeq"), QString("%1 %2").arg(first + s.offset).arg(s.name));
  }

  // This side's dialog from an answer starts from the INVITE it sent, with the route reversed.
  auto uac = Dialog::create(*owner, parse(answerToUs(200, "q2", kBobContact + kRecordRoutes)), DialogType::UAC);
  uac->sendRequest(SipMethod::BYE);
  const QString uacBye = takeRequest("BYE");
  // The INVITE it was created from had number 1.
  EXPECT_EQ(cseqOf(uacBye), 2);
  EXPECT_EQ(headers(uacBye, "Route"), (QStringList{"<sip:b.invalid;lr>", "<sip:a.invalid;lr>"}));
}

TEST_F(DialogTest, IncomingRequestsOutOfOrderAreRefusedAndStaleAcksDropped) {
  auto dialog = answeredDialog("o1", 3);  // its ACK (3) is still awaited
  struct Step {
    const char* name;
    std::string method;
    int cseq;
    QStringList answers;
    bool reachesOwner;
  };
  // The rows build on one another. The counter goes from 3 to 5 to 7; 6 is then too low and gets
  // 500, while an equal 7 passes. ACKs are judged by INVITE number instead: 5 is accepted although
  // the counter stands at 7, but once, and 4 belongs to no INVITE.
  const Step steps[] = {
      {"the awaited ACK", "ACK", 3, {}, true},
      {"a re-INVITE moves the counter", "INVITE", 5, {"100", "200"}, true},
      {"a higher number", "INFO", 7, {"200"}, true},
      {"a lower number", "INFO", 6, {"500"}, false},
      {"an equal number", "INFO", 7, {"200"}, true},
      {"a late ACK of the re-INVITE", "ACK", 5, {}, true},
      {"the same ACK again", "ACK", 5, {}, false},
      {"an ACK of no INVITE", "ACK", 4, {}, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const std::size_t before = owner->received.size();
    EXPECT_EQ(exchange(fromPeer(s.method, s.cseq, "o1"), static_cast<int>(s.answers.size())), s.answers);
    EXPECT_EQ(owner->received.size(), before + (s.reachesOwner ? 1 : 0));
  }
  // The late ACKs with 5 and 4 did not pull the counter back.
  EXPECT_EQ(dialog->remoteSeqnum(), 7);
}

TEST_F(DialogTest, CrossingOffersGet491Or500WithRetryAfter) {
  owner->autoAnswer = false;
  auto dialog = answeredDialog("x1", 3);
  // With MultilineOption $ matches before \n, so the \r has to be spelled out.
  const QRegularExpression retryAfter("^Retry-After:(\\d+)\r$", QRegularExpression::MultilineOption);
  const auto retrySeconds = [&] { return retryAfter.match(peer->received.last()).captured(1); };

  // Just the automatic 100 arrives, because the owner is holding the request; the offer stays open
  // for the rows below.
  EXPECT_EQ(exchange(fromPeer("INVITE", 4, "x1", kBobContact, "v=0"), 1), QStringList{"100"});
  EXPECT_TRUE(dialog->uasPendingReply());
  struct Case {
    const char* name;
    std::string text;
    QStringList answers;
    bool refusedWithRetry;
  };
  // With the offer of CSeq 4 open, a second offer is refused before it reaches the owner, whether
  // by INVITE or UPDATE. The UPDATE without a body carries no offer, so it goes through and waits
  // for the owner's reply.
  const Case whileUnanswered[] = {
      {"a second re-INVITE", fromPeer("INVITE", 5, "x1", kBobContact, "v=0"), {"100", "500"}, true},
      {"an UPDATE with an offer", fromPeer("UPDATE", 6, "x1", "", "v=0"), {"500"}, true},
      {"an UPDATE without a body", fromPeer("UPDATE", 7, "x1"), {}, false},
  };
  for (const Case& c : whileUnanswered) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exchange(c.text, static_cast<int>(c.answers.size())), c.answers);
    if (c.refusedWithRetry) {
      // Must be read right after the exchange, while the 500 is still the last message the peer
      // received.
      const QString seconds = retrySeconds();
      EXPECT_TRUE(seconds.toInt() >= 1 && seconds.toInt() <= 10) << peer->received.last().toStdString();
    }
  }
  ASSERT_EQ(owner->received.size(), 2u);  // the first re-INVITE and the UPDATE without a body
  owner->received[1]->reply(200);
  // A refusal closes the offer as well as an acceptance would, as the next line checks.
  owner->received[0]->reply(488);
  EXPECT_FALSE(dialog->uasPendingReply());

  auto handlers = std::make_shared<EventManager>();
  QStringList events;
  track(handlers, &events);
  dialog->sendRequest(SipMethod::INVITE, {.eventHandlers = handlers, .body = "v=0"});
  const QString ours = takeRequest("INVITE");
  EXPECT_TRUE(dialog->uacPendingReply());
  // The answer is 491 and not 500 because this time the open offer is our own.
  EXPECT_EQ(exchange(fromPeer("INVITE", 8, "x1", kBobContact, "v=0"), 2), (QStringList{"100", "491"}));
  answer(ours, 200, "Contact: <sip:bob@10.0.0.1;transport=ws>\r\n");
  EXPECT_EQ(events, QStringList{"success 200"});
  EXPECT_FALSE(dialog->uacPendingReply());
  // With no offer open on either side the INVITE reaches the owner, and again the 100 is the one
  // answer.
  EXPECT_EQ(exchange(fromPeer("INVITE", 9, "x1", kBobContact, "v=0"), 1), QStringList{"100"});
  EXPECT_EQ(owner->received.size(), 3u);
}

TEST_F(DialogTest, RemoteTargetMovesOnlyWithAnAcceptedReInviteOrAnAnsweredNotify) {
  struct Case {
    const char* name;
    std::string method;
    std::string body;
    int code;
    bool moves;
  };
  // The third row is the odd one: an UPDATE accepted with 200 leaves the target alone, although
  // its Contact is new.
  const Case cases[] = {
      {"re-INVITE answered 200", "INVITE", "v=0", 200, true},
      {"re-INVITE answered 488", "INVITE", "v=0", 488, false},
      {"UPDATE answered 200", "UPDATE", "v=0", 200, false},
      {"NOTIFY answered 200", "NOTIFY", "", 200, true},
  };
  owner->autoAnswer = false;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string callId = "t" + std::to_string(++n);
    auto dialog = answeredDialog(callId);
    // No answers are awaited, since the 100 that an INVITE gets is of no interest here.
    exchange(fromPeer(c.method, 4, callId, "Contact: <sip:bob@10.0.0.2;transport=ws>\r\n", c.body), 0);
    ASSERT_FALSE(owner->received.empty());
    owner->received.back()->reply(c.code);
    // The target is observed from outside, through the Request-URI of the next request.
    dialog->sendRequest(SipMethod::BYE);
    EXPECT_EQ(requestUri(takeRequest("BYE")),
              c.moves ? "sip:bob@10.0.0.2;transport=ws" : "sip:bob@10.0.0.1;transport=ws");
  }
}

TEST_F(DialogTest, AnswersToOwnRequestsAreSortedForTheOwner) {
  struct Case {
    const char* name;
    SipMethod method;
    const char* methodName;
    int code;
    QStringList events;
  };
  // The same code can mean different things: 408 to an INVITE ends as a dialog error, 408 to a BYE
  // as a timeout. Codes such as 491 and 415 reach the owner as plain error responses, and a 180
  // causes no event.
  const Case cases[] = {
      {"re-INVITE accepted", SipMethod::INVITE, "INVITE", 200, {"success 200"}},
      {"re-INVITE in glare", SipMethod::INVITE, "INVITE", 491, {"error 491"}},
      {"re-INVITE timed out at the far end", SipMethod::INVITE, "INVITE", 408, {"dialog error"}},
      {"re-INVITE to a lost dialog", SipMethod::INVITE, "INVITE", 481, {"dialog error"}},
      {"BYE to a lost dialog", SipMethod::BYE, "BYE", 481, {"dialog error"}},
      {"BYE answered 408 is a timeout", SipMethod::BYE, "BYE", 408, {"timeout"}},
      {"INFO refused", SipMethod::INFO, "INFO", 415, {"error 415"}},
      {"a provisional answer says nothing", SipMethod::INFO, "INFO", 180, {}},
  };
  // One dialog serves the whole table, so it also shows that a reported dialog error does not stop
  // further requests; ending the dialog is left to the owner.
  auto dialog = answeredDialog("e1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto handlers = std::make_shared<EventManager>();
    QStringList events;
    track(handlers, &events);
    const bool offer = c.method == SipMethod::INVITE;
    // The INVITE rows carry a body and thereby an offer, which is what sets uacPendingReply below.
    dialog->sendRequest(c.method, {.eventHandlers = handlers, .body = offer ? std::optional<std::string>("v=0") : std::nullopt});
    const QString request = takeRequest(c.methodName);
    EXPECT_EQ(dialog->uacPendingReply(), offer);
    answer(request, c.code);
    EXPECT_EQ(events, c.events);
    // Refused and failed offers must clear the flag too, or bob's next offer would be turned away
    // with 491.
    EXPECT_FALSE(dialog->uacPendingReply());
  }
}

TEST_F(DialogTest, ChallengedRequestsKeepTheDialogCounterInStep) {
  auto dialog = answeredDialog("a1");
  const QString challenge = "Proxy-Authenticate: Digest realm=\"example.com\", nonce=\"n1\", qop=\"auth\"\r\n";
  auto handlers = std::make_shared<EventManager>();
  QStringList events;
  track(handlers, &events);

  dialog->sendRequest(SipMethod::INVITE, {.eventHandlers = handlers, .body = "v=0"});
  const QString first = takeRequest("INVITE");
  // The agent answers the challenge by itself, with a second INVITE that carries credentials and
  // the next CSeq.
  answer(first, 407, challenge);
  const QString retry = takeRequest("INVITE");
  EXPECT_TRUE(headerValue(retry, "Proxy-Authorization").startsWith("Digest ")) << retry.toStdString();
  EXPECT_EQ(cseqOf(retry), cseqOf(first) + 1);
  // The retry is not sent through dialog->sendRequest, so the dialog has to take over its number;
  // otherwise the ACK below would name the first INVITE.
  EXPECT_EQ(dialog->localSeqnum(), cseqOf(retry));
  // The offer still waits for its answer, so a crossing one is still refused.
  EXPECT_TRUE(dialog->uacPendingReply());
  EXPECT_EQ(exchange(fromPeer("INVITE", 4, "a1", kBobContact, "v=0"), 2), (QStringList{"100", "491"}));
  answer(retry, 200);
  EXPECT_FALSE(dialog->uacPendingReply());
  // The 407 is not reported as an error: the owner hears of the authentication, with the number of
  // the retry, and then of the final answer.
  EXPECT_EQ(events, (QStringList{QString("authenticated %1").arg(cseqOf(retry)), "success 200"}));

  dialog->sendRequest(SipMethod::ACK);
  EXPECT_EQ(cseqOf(takeRequest("ACK")), cseqOf(retry));
  dialog->sendRequest(SipMethod::BYE);
  EXPECT_EQ(cseqOf(takeRequest("BYE")), cseqOf(retry) + 1);
}

TEST_F(DialogTest, ALostTransportEndsAPendingOfferAndADialogOutlivingItsAgentRefusesToSend) {
  auto dialog = answeredDialog("l1");
  auto handlers = std::make_shared<EventManager>();
  QStringList events;
  track(handlers, &events);
  dialog->sendRequest(SipMethod::INVITE, {.eventHandlers = handlers, .body = "v=0"});
  // Waits until the INVITE has reached the peer, so that the connection is lost with a request
  // truly under way.
  takeRequest("INVITE");
  ASSERT_TRUE(dialog->uacPendingReply());
  peer->kill();
  // The loss comes through the real socket and not the virtual clock, so it has to be waited for.
  ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }));
  EXPECT_EQ(events, QStringList{"transport error"});
  EXPECT_FALSE(dialog->uacPendingReply());

  // The test keeps the dialog alive past its agent: sending must then throw, while terminate()
  // must still return quietly.
  ua.reset();
  EXPECT_THROW(dialog->sendRequest(SipMethod::BYE), InvalidStateError);
  dialog->terminate();  // nothing left to leave
}

}  // namespace
}  // namespace varrow

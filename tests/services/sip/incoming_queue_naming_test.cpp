// What a ringing call shows of its queue, its caller and its receiving account, from the INVITE's shapes.
#include "invite_text.h"
#include "services/sip/incoming_call_texts.h"
#include "services/sip/incoming_queue_naming.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Builds INVITE texts and checks what a ringing call is shown as. Each text is parsed into a call
// view, which the naming functions turn into a queue name, and that name together with the account
// and the caller's number gives the headings. The tests then go down a level: the order in which
// outside hints and the INVITE are consulted, the called numbers taken from an INVITE, the
// splitting of a From display text, and the fallbacks for caller and account labels. Nearly all of
// them depend on the same four-queue account, so changing a queue there changes expected results
// in several tables.
CallQueuesModel queue(qint64 id, const char* name, std::initializer_list<const char*> numbers) {
  CallQueuesModel q;
  q.id = id;
  q.name = QString::fromUtf8(name);
  for (const char* n : numbers) {
    DidModel did;
    did.number = QString::fromLatin1(n);
    q.dids << did;
  }
  return q;
}

// The odd values are deliberate inputs: " Support " is expected back as "Support", the Sales
// number has spaces in it, queue 7 has only blanks for a name, and Front Desk has our own
// extension 201 as its number. Front Desk has to stay last, because tests drop it with
// removeLast().
QueueAccount avery() {
  return {{queue(5, " Support ", {"+15125550100"}), queue(6, "Sales", {"+44 20 7946 0958"}),
           queue(7, "  ", {"+15125550177"}), queue(8, "Front Desk", {"201"})},
          QueueAccount::identityUserParts(QStringLiteral("201"), QStringLiteral("nw"))};
}

// A long SDP offer whose session id, ports and ICE priorities hold every queue's digits.
QString sdpWithLongDigitRuns() {
  // The session line carries the full digits of the Support and Sales numbers, so a search that
  // ran on past the headers into the body would find both.
  QStringList sdp{QStringLiteral("v=0"), QStringLiteral("o=- 15125550100 442079460958 IN IP4 192.0.2.7"),
                  QStringLiteral("s=-"), QStringLiteral("t=0 0"),
                  QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111 0 8")};
  // These lines add the shorter forms: priority 2079460958 is the last ten digits of the Sales
  // number, and port 5125550100 is the Support number without its leading 1.
  for (int i = 0; i < 8; ++i)
    sdp << QStringLiteral("a=candidate:%1 1 udp 2079460958 192.0.2.%2 5125550100 typ host").arg(1000 + i).arg(i);
  return sdp.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// One row of the table: the INVITE's variable parts, then the expected results. An empty `queue`
// means that no source may name one, and in that case `heading` and `bubble` are the same text.
struct Shape {
  const char* what;
  QString from;
  QString to;
  QStringList headers;
  QString body;
  std::optional<QString> queue;
  QString heading;
  QString bubble;
  QString callerName;
};

TEST(IncomingQueueNaming, InviteShapesGiveQueueHeadingsAndCallerName) {
  // It has no display name, so in rows using it the queue can come only from other parts of the
  // INVITE, and the caller is shown by number.
  const QString plainFrom = QStringLiteral("<sip:+15550123@pbx.tolvane.test>");
  const QString toUs = QStringLiteral("<sip:201@tolvane.test>");
  const QString onAvery = QStringLiteral("Incoming call on Avery Stone");
  // Numbers match on their digits, also when one side lacks a prefix: 02079460958 and +44 20 7946
  // 0958 share the last ten digits 2079460958, so the first finds Sales. A match must lie within
  // one header value: 15125 and 550100 would make Support's 15125550100 if joined, but they stand
  // in two headers and name nothing.
  const std::vector<Shape> shapes{
      {"queue name and the caller's number in the From display",
       QStringLiteral("\"Support - 5550123\" <sip:+15550123@pbx.tolvane.test>"), toUs, {}, {},
       QStringLiteral("Support"), QStringLiteral("Receiving on Support"),
       QStringLiteral("Receiving on Support · Avery Stone"), QStringLiteral("+15550123")},
      {"queue name and another number in the From display",
       QStringLiteral("\"Support - (512) 555-0100\" <sip:+15550123@pbx.tolvane.test>"), toUs, {}, {},
       QStringLiteral("Support"), QStringLiteral("Receiving on Support"),
       QStringLiteral("Receiving on Support · Avery Stone"), QStringLiteral("+15550123")},
      {"a formatted number as the From display names no queue",
       QStringLiteral("\"+1 (555) 012-3456\" <sip:+15550123456@pbx.tolvane.test>"), toUs, {}, {}, std::nullopt,
       onAvery, onAvery, QStringLiteral("+1 (555) 012-3456")},
      {"a person's name", QStringLiteral("\"Casey Doe\" <sip:+15550123@pbx.tolvane.test>"), toUs, {}, {},
       std::nullopt, onAvery, onAvery, QStringLiteral("Casey Doe")},
      {"markup in a display name stays text", QStringLiteral("\"<b>Casey</b>\" <sip:+15550123@pbx.tolvane.test>"),
       toUs, {QStringLiteral("X-Queue-Name: <i>Night</i> Desk")}, {}, QStringLiteral("<i>Night</i> Desk"),
       QStringLiteral("Receiving on <i>Night</i> Desk"), QStringLiteral("Receiving on <i>Night</i> Desk · Avery Stone"),
       QStringLiteral("<b>Casey</b>")},
      {"queue name header", plainFrom, toUs, {QStringLiteral("X-Queue-Name: Billing")}, {}, QStringLiteral("Billing"),
       QStringLiteral("Receiving on Billing"), QStringLiteral("Receiving on Billing · Avery Stone"),
       QStringLiteral("+15550123")},
      {"Diversion from a queue DID", plainFrom, toUs,
       {QStringLiteral("Diversion: <sip:+15125550100@pbx.tolvane.test>;reason=unconditional")}, {},
       QStringLiteral("Support"), QStringLiteral("Receiving on Support"),
       QStringLiteral("Receiving on Support · Avery Stone"), QStringLiteral("+15550123")},
      {"P-Called-Party-ID without the country code", plainFrom, toUs,
       {QStringLiteral("P-Called-Party-ID: <sip:5125550100@pbx.tolvane.test>")}, {}, QStringLiteral("Support"),
       QStringLiteral("Receiving on Support"), QStringLiteral("Receiving on Support · Avery Stone"),
       QStringLiteral("+15550123")},
      {"the queue's DID in To", plainFrom, QStringLiteral("<sip:+15125550100@tolvane.test>"), {}, {},
       QStringLiteral("Support"), QStringLiteral("Receiving on Support"),
       QStringLiteral("Receiving on Support · Avery Stone"), QStringLiteral("+15550123")},
      {"a DID inside a longer header value", plainFrom, toUs, {QStringLiteral("X-Route: trunk=a15125550100;b")}, {},
       QStringLiteral("Support"), QStringLiteral("Receiving on Support"),
       QStringLiteral("Receiving on Support · Avery Stone"), QStringLiteral("+15550123")},
      {"the last ten digits of a longer DID", plainFrom, toUs, {QStringLiteral("X-Original-DNID: 02079460958")}, {},
       QStringLiteral("Sales"), QStringLiteral("Receiving on Sales"), QStringLiteral("Receiving on Sales · Avery Stone"),
       QStringLiteral("+15550123")},
      {"an SDP body full of long digit runs names nothing", plainFrom, toUs, {}, sdpWithLongDigitRuns(), std::nullopt,
       onAvery, onAvery, QStringLiteral("+15550123")},
      {"digits of separate headers are not joined", plainFrom, toUs,
       {QStringLiteral("X-Trunk: 15125"), QStringLiteral("X-Ref: 550100")}, {}, std::nullopt, onAvery, onAvery,
       QStringLiteral("+15550123")},
      {"a blank-named queue's DID names nothing", plainFrom, QStringLiteral("<sip:+15125550177@tolvane.test>"), {}, {},
       std::nullopt, onAvery, onAvery, QStringLiteral("+15550123")},
      {"our own extension in To is a queue DID here", plainFrom, QStringLiteral("<sip:201@tolvane.test>"),
       {QStringLiteral("X-Called-DID: 201")}, {}, QStringLiteral("Front Desk"),
       QStringLiteral("Receiving on Front Desk"), QStringLiteral("Receiving on Front Desk · Avery Stone"),
       QStringLiteral("+15550123")},
  };
  QueueAccount account = avery();
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    // The Front Desk queue holds our own extension: only its own row may see it.
    account.queues = avery().queues;
    // The request line of every INVITE here, and To in most rows, carries 201. With Front Desk in
    // the list that extension counts as a queue number and could name the queue in rows meant to
    // test something else. The list is refilled for each row because this removal changes it.
    if (!s.queue || *s.queue != QLatin1String("Front Desk")) account.queues.removeLast();
    const SipCallView call = inviteCall(inviteText(s.from, s.to, s.headers, s.body));
    const QString number = remoteNumberOf(call.remoteIdentity);
    const FromQueue fromQueue = queueFromSipInvite(number, call.remoteDisplayName, call);
    // A queue name found in the From display wins, as in "Support - 5550123". Otherwise the INVITE
    // alone has to supply it: the called number, hint text and queue id are passed as absent, so
    // none of them can hide a failure to read the headers.
    const std::optional<QString> resolved =
        fromQueue.queueName ? fromQueue.queueName
                            : resolveIncomingQueueName(account, std::nullopt, std::nullopt, std::nullopt, &call);
    EXPECT_EQ(resolved, s.queue);
    // Both a name and an id are set, and the headings are expected to use the name. The labels for
    // an account without a name are checked in the last test.
    IncomingReceiver receiver{.accountName = QStringLiteral("Avery Stone"),
                              .accountUserId = 101,
                              .queueName = resolved,
                              .fromDisplayName = fromQueue.fromDisplay,
                              .callerNumber = number};
    EXPECT_EQ(incomingCallHeading(receiver), s.heading);
    // The desktop text adds the account after the queue, "Receiving on Support · Avery Stone",
    // where the plain heading stops at the queue.
    EXPECT_EQ(incomingDesktopCallHeading(receiver), s.bubble);
    // The raw display name goes in, not the part left after the queue was split off. "Support -
    // 5550123" must therefore be refused as a person's name and give +15550123, while "+1 (555)
    // 012-3456" is kept with its formatting.
    EXPECT_EQ(bestIncomingCallerName(number, {.sipName = call.remoteDisplayName}), s.callerName);
  }
}

TEST(IncomingQueueNaming, HintsBeforeTheInvite) {
  const QueueAccount account = avery();
  // To holds Support's number, so any row that passes this call and expects another queue proves
  // that an earlier hint took precedence.
  const SipCallView call = inviteCall(inviteText(QStringLiteral("<sip:+15550123@pbx.tolvane.test>"),
                                                 QStringLiteral("<sip:+15125550100@tolvane.test>"), {}));
  struct Hint {
    std::optional<QString> text;
    std::optional<qint64> queueId;
    std::optional<QString> calledDid;
    const SipCallView* call;
    std::optional<QString> queue;
  };
  // The rows fix the order: a usable text beats the queue id, and the id beats the INVITE. " Night
  // Desk " wins over id 5 and is trimmed; "+1 512 555 0100" is a number, not a name, so id 6 gives
  // Sales. Id 0 and the blank-named queue 7 name nothing, but after id 0 the INVITE is still read
  // and gives Support.
  for (const Hint& h : std::vector<Hint>{
           {QStringLiteral("Night Desk - +1 512 555 0100"), std::nullopt, std::nullopt, &call, QStringLiteral("Night Desk")},
           {QStringLiteral(" Night Desk "), 5, std::nullopt, &call, QStringLiteral("Night Desk")},
           {QStringLiteral("+1 512 555 0100"), 6, std::nullopt, &call, QStringLiteral("Sales")},
           {QStringLiteral("unknown"), 5, std::nullopt, nullptr, QStringLiteral("Support")},
           {std::nullopt, 0, std::nullopt, nullptr, std::nullopt},
           {std::nullopt, 7, std::nullopt, nullptr, std::nullopt},
           {std::nullopt, 0, std::nullopt, &call, QStringLiteral("Support")},
           {std::nullopt, std::nullopt, QStringLiteral("+1 512 555 0199"), nullptr, std::nullopt},
           {std::nullopt, std::nullopt, QStringLiteral("+442079460958"), nullptr, QStringLiteral("Sales")}}) {
    SCOPED_TRACE(h.text.value_or("-").toStdString() + " " + std::to_string(h.queueId.value_or(-1)));
    // The called number comes before the text here, unlike in the struct. Both are optional
    // strings, so swapping them would still compile.
    EXPECT_EQ(resolveIncomingQueueName(account, h.calledDid, h.text, h.queueId, h.call), h.queue);
  }
}

TEST(IncomingQueueNaming, CalledNumbersLeaveOutOurOwnAndTheCaller) {
  const QueueAccount account = avery();
  // Our own identity appears in three places, as 201 in the request line and in X-DID and as nw201
  // in To. The Diversion number ends in 0199 and belongs to no queue of the account.
  const SipCallView call = inviteCall(
      inviteText(QStringLiteral("<sip:+15550123@pbx.tolvane.test>"), QStringLiteral("<sip:nw201@tolvane.test>"),
                 {QStringLiteral("Diversion: \"Night Desk\" <sip:+15125550199@pbx.tolvane.test>"),
                  QStringLiteral("X-DID: 201")}));
  // Our own identities and the caller are never called numbers...
  QueueAccount withoutFrontDesk = account;
  withoutFrontDesk.queues.removeLast();
  const InviteQueueHint hint = queueHintFromSipInvite(call, withoutFrontDesk);
  EXPECT_TRUE(hint.calledNumbers.contains(QStringLiteral("+15125550199")));
  for (const char* excluded : {"201", "nw201", "+15550123"})
    EXPECT_FALSE(hint.calledNumbers.contains(QString::fromLatin1(excluded))) << excluded;
  // Since +15125550199 matches no queue, this name can only have come from the display name in the
  // Diversion header.
  EXPECT_EQ(hint.queueName, QStringLiteral("Night Desk"));

  // ...unless they are a queue's DID: 201 rings the Front Desk queue here.
  EXPECT_TRUE(queueHintFromSipInvite(call, account).calledNumbers.contains(QStringLiteral("201")));
}

TEST(IncomingQueueNaming, FromDisplayTexts) {
  struct Row {
    std::optional<QString> text;
    bool ignorePhoneLike;
    std::optional<QString> queue;
  };
  // A queue name needs the form "name - number" with a real name on the left: "Support" alone has
  // no number part, and "5125550100 - 5550123" has a number on both sides. Surrounding quotes and
  // a trailing address are tolerated. "Jo - 5125550100" has ten digits against two letters and so
  // counts as a number, while "Sales East" has enough letters to pass with the same number.
  for (const Row& r : std::vector<Row>{
           {QStringLiteral("Support - 5550123"), false, QStringLiteral("Support")},
           {QStringLiteral("\"Support - +1 (512) 555.0100\""), false, QStringLiteral("Support")},
           {QStringLiteral("\"Sales East - 5125550100\" <sip:+15550123@pbx>"), false, QStringLiteral("Sales East")},
           {QStringLiteral("Support"), false, std::nullopt},
           {QStringLiteral("5125550100 - 5550123"), false, std::nullopt},
           {QStringLiteral("null"), false, std::nullopt},
           // Mostly digits: a number, unless the bubble asks for the compound anyway.
           {QStringLiteral("Jo - 5125550100"), false, std::nullopt},
           {QStringLiteral("Jo - 5125550100"), true, QStringLiteral("Jo")},
           {std::nullopt, false, std::nullopt}}) {
    SCOPED_TRACE(r.text.value_or("(none)").toStdString());
    EXPECT_EQ(queueNameFromFromDisplayName(r.text, QStringLiteral("+15550123"), r.ignorePhoneLike), r.queue);
  }
}

TEST(IncomingQueueNaming, CallerNameAndReceiverLabel) {
  const QString n = QStringLiteral("+15550123");
  EXPECT_EQ(bestIncomingCallerName(n, {.directoryName = QStringLiteral("Casey Doe"), .sipName = QStringLiteral("C D")}),
            QStringLiteral("Casey Doe"));
  // A cached name in the queue form would show the queue as if it were the caller, so it is passed
  // over for the SIP name.
  EXPECT_EQ(bestIncomingCallerName(n, {.cachedName = QStringLiteral("Support - 5550123"), .sipName = QStringLiteral("Casey")}),
            QStringLiteral("Casey"));
  // Placeholder words such as "undefined" count as no name, which leaves the number.
  EXPECT_EQ(bestIncomingCallerName(n, {.sipName = QStringLiteral("undefined")}), n);

  // The e-mail address is preferred to the bare id when the account has no name.
  EXPECT_EQ(incomingReceiverLabel({.accountEmail = QStringLiteral("avery@example.test"), .accountUserId = 101}),
            QStringLiteral("avery@example.test"));
  EXPECT_EQ(incomingReceiverLabel({.accountUserId = 101}), QStringLiteral("Account 101"));
  // With neither a queue nor an account to name, both headings drop the "on ..." part altogether.
  EXPECT_EQ(incomingCallHeading({}), QStringLiteral("Incoming Call"));
  EXPECT_EQ(incomingDesktopCallHeading({}), QStringLiteral("Incoming Call"));
}

}  // namespace

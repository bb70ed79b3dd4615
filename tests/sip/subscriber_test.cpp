// Subscriptions against a scripted notifier: a TLS WebSocket peer that the test answers message by message,
// with protocol time on the virtual clock.

#include "varrow/subscriber/subscriber.h"
#include "varrow/ua/ua.h"

#include "scripted_peer.h"
#include "support/test_environment.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace varrow {
namespace {

using namespace varrow::test;
using tolvane::test::waitUntil;

using Code = SubscriberTerminationCode;

QString header(const QString& message, const QString& name) { return headerValue(message, name); }

// Gives an empty string when there is no tag. The tests use that to tell a request outside a
// dialog from one inside it.
QString tag(const QString& nameAddr) {
  return QRegularExpression(";tag=([^;>]+)").match(nameAddr).captured(1);
}

// The notifier hands this out in its 2xx, and later requests in the dialog must be addressed to it
// rather than to the original target.
const QString kNotifierContact = "<sip:notifier@notifier.invalid;transport=ws>";
// Carries its own CRLF, like the other header lines given to answer().
const QString kSubscribeChallenge = "Proxy-Authenticate: Digest realm=\"example.com\", nonce=\"n1\", qop=\"auth\"\r\n";

// What one subscriber reported.
struct Watch {
  std::shared_ptr<Subscriber> subscriber;
  int accepted = 0, pending = 0, active = 0;
  QStringList bodies;
  // Termination code and reason, in order of arrival; the reason is empty when the event had none.
  QList<std::pair<int, QString>> terminated;
};

// Each test plays both sides: the UA runs for real, and the test reads its messages from
// peer->received and writes the replies. That list is one log for all subscriptions of a test, and
// `seen` marks how far it has been read. The usual order is watch(), accept() to open the dialog,
// then notify() with the SUBSCRIBE text that accept() returned, because the dialog's identifiers
// are copied from it.
class SubscriberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer = startPeer(certificates);
    ASSERT_TRUE(peer);
    Settings settings = credentialedPeerSettings(*peer, certificates);
    // Without this a REGISTER could land in peer->received, and
    // InitialSubscribeAsksForTheDialogPackage expects that list to be empty.
    settings.register_ = false;
    ua = std::make_unique<UA>(settings);
    ua->start();
    ASSERT_TRUE(waitUntil([&] { return ua->status() == UAStatus::ready; }, 5000));
  }

  std::unique_ptr<Watch> watch(const std::string& target = "alice") {
    auto w = std::make_unique<Watch>();
    w->subscriber = ua->subscribe(target);
    // The callbacks keep the plain address, which stays the same when the unique_ptr is moved to
    // the caller. They write into the Watch, so it has to live as long as events can arrive.
    Watch* raw = w.get();
    auto& s = *w->subscriber;
    s.on<EventAccepted>([raw](const EventAccepted&) { ++raw->accepted; });
    s.on<EventPending>([raw](const EventPending&) { ++raw->pending; });
    s.on<EventActive>([raw](const EventActive&) { ++raw->active; });
    s.on<EventNotify>([raw](const EventNotify& e) { raw->bodies << QString::fromStdString(e.request->body); });
    s.on<EventTerminated>([raw](const EventTerminated& e) {
      raw->terminated << std::pair{*e.terminationCode, e.reason.value_or(QString())};
    });
    return w;
  }

  // The next message the peer receives whose first line starts with `start`; others are passed over.
  QString next(const QString& start) {
    // Reads on from `seen` and waits up to 5 seconds of real time for each further message. On a
    // timeout it records a failure and returns an empty string, so the calling test carries on
    // with that.
    for (;;) {
      const qsizetype index = seen;
      if (!waitUntil([&] { return peer->received.size() > index; }, 5000)) {
        ADD_FAILURE() << "no " << start.toStdString();
        return {};
      }
      // Messages that do not match are consumed too and cannot be fetched later. Calls must
      // therefore follow the order of arrival: a SUBSCRIBE that comes before the reply to a NOTIFY
      // has to be taken before notify() is called.
      ++seen;
      if (peer->received[index].startsWith(start)) return peer->received[index];
    }
  }

  // Whatever the UA has sent by now, beginning with `start`.
  int countArriving(const QString& start) {
    // The round trip lets messages already on their way arrive first, so a count of 0 means that
    // nothing was sent, not that it was late. The rest of the log is consumed, matching or not.
    EXPECT_TRUE(roundTrip(*peer));
    int count = 0;
    for (; seen < peer->received.size(); ++seen) count += peer->received[seen].startsWith(start);
    return count;
  }

  // A request without a To tag gets the current notifierTag, which is what gives a new dialog its
  // remote tag. A request inside a dialog already has one, and no second is added.
  void answer(const QString& request, int code, const QString& extra = {}) {
    peer->sendText(responseTo(request, code, extra, tag(header(request, "To")).isEmpty() ? ";tag=" + notifierTag : ""));
  }

  // Accepts the initial SUBSCRIBE with `expires` and waits for the dialog.
  QString accept(Watch& w, const QString& expires = "3600") {
    // Null and empty differ for `expires`: a null QString leaves the Expires header out
    // altogether. The wait is for a count of exactly 1, so this works once per Watch.
    w.subscriber->subscribe();
    const QString subscribe = next("SUBSCRIBE ");
    answer(subscribe, 200, "Contact: " + kNotifierContact + "\r\n" + (expires.isNull() ? "" : "Expires: " + expires + "\r\n"));
    EXPECT_TRUE(waitUntil([&] { return w.accepted == 1; }, 5000));
    clock->flush();  // the finished transaction's last timer
    return subscribe;
  }

  // A NOTIFY of the notifier inside the subscription dialog that `subscribe` opened; returns its answer code.
  int notify(const QString& subscribe, const QString& headers, const QString& body = {}) {
    // One counter serves both the Via branch and the CSeq. A fresh branch makes each NOTIFY a new
    // transaction, and the CSeq keeps rising within each dialog even when several are open.
    ++notifies;
    // Seen from the notifier the roles are swapped: the subscriber's From becomes To, and From
    // carries notifierTag, which must still be the tag the dialog was opened with. Content-Length
    // counts UTF-8 octets, not characters.
    const QString text = "NOTIFY " + QString::fromStdString(ua->contact().uri->toString()) + " SIP/2.0\r\n" +
                         "Via: SIP/2.0/WSS notifier.invalid;branch=z9hG4bK" + QString::number(notifies) + "n\r\n" +
                         "Max-Forwards: 70\r\n" + "From: <sip:alice@example.com>;tag=" + notifierTag + "\r\n" +
                         "To: " + header(subscribe, "From") + "\r\n" + "Call-ID: " + header(subscribe, "Call-ID") +
                         "\r\n" + QStringLiteral("CSeq: %1 NOTIFY\r\n").arg(notifies) + "Contact: " +
                         kNotifierContact + "\r\n" + headers +
                         (body.isEmpty() ? "" : "Content-Type: application/dialog-info+xml\r\n") +
                         QStringLiteral("Content-Length: %1\r\n\r\n").arg(body.toUtf8().size()) + body;
    peer->sendText(text);
    const QString reply = next("SIP/2.0 ");
    // Skips the 8 characters of "SIP/2.0 " and takes the three digits after them. If no reply
    // came, the text is empty and the result is 0.
    return reply.mid(8, 3).toInt();
  }

  // Members are destroyed in reverse order, so the UA goes before its peer, and the clock outlasts
  // both.
  ScopedVirtualClock clock;
  TestCertificates certificates;
  std::unique_ptr<TlsWebSocketServer> peer;
  std::unique_ptr<UA> ua;
  // Index of the first entry of peer->received that has not been looked at yet.
  qsizetype seen = 0;
  int notifies = 0;
  QString notifierTag = "nt1";
};

TEST_F(SubscriberTest, InitialSubscribeAsksForTheDialogPackage) {
  auto w = watch();
  EXPECT_EQ(w->subscriber->state(), SubscriberState::init);
  EXPECT_EQ(peer->received.size(), 0);  // nothing goes out before subscribe()
  w->subscriber->subscribe();
  const QString subscribe = next("SUBSCRIBE ");
  EXPECT_TRUE(subscribe.startsWith("SUBSCRIBE sip:alice@example.com SIP/2.0")) << subscribe.toStdString();
  EXPECT_EQ(header(subscribe, "Event"), "dialog");
  EXPECT_EQ(header(subscribe, "Expires"), "900");
  EXPECT_EQ(header(subscribe, "Contact"), QString::fromStdString(ua->contact().toString()));
  EXPECT_TRUE(tag(header(subscribe, "To")).isEmpty());
  EXPECT_EQ(header(subscribe, "Call-ID").size(), 20);
  EXPECT_EQ(w->subscriber->state(), SubscriberState::notifyWait);
}

// Half of 3600 seconds is 1800000 ms. Without an Expires header the 900 seconds that were asked
// for count, which gives 450000 ms.
TEST_F(SubscriberTest, RefreshIsOneSubscribeInsideTheDialogAtHalfTheGrantedLifetime) {
  struct Case {
    const char* name;
    QString expires;  // of the 2xx; null: no Expires header
    qint64 refreshMs;  // -1: none
  };
  const Case cases[] = {
      {"an hour", "3600", 1800000},
      // Half of one second still leaves a pause, so a notifier granting a second cannot make a busy loop.
      {"one second", "1", 500},
      {"nothing granted", "0", -1},
      {"no Expires header", QString(), 450000},
  };
  // Keeps every Watch until the end of the test, since the case with nothing granted leaves its
  // subscription open and the callbacks still point into the Watch.
  std::vector<std::unique_ptr<Watch>> watches;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before accept(), whose answer uses it. A tag of its own for each case shows that the
    // refresh belongs to this dialog and not to an earlier one.
    notifierTag = QString("nt-%1").arg(c.refreshMs);
    auto& w = *watches.emplace_back(watch());
    const QString initial = accept(w, c.expires);
    const qint64 due = clock->nextDueIn();
    if (c.refreshMs < 0) {
      // With no refresh armed, the next timer is more than an hour away.
      EXPECT_GT(due, 3600000);
      continue;
    }
    ASSERT_EQ(due, c.refreshMs);
    clock->advance(c.refreshMs);
    const QString refresh = next("SUBSCRIBE ");
    EXPECT_TRUE(refresh.startsWith("SUBSCRIBE sip:notifier@notifier.invalid;transport=ws SIP/2.0"))
        << refresh.toStdString();
    EXPECT_EQ(tag(header(refresh, "To")), notifierTag);
    // Same Call-ID and a higher CSeq: the refresh continues the dialog instead of opening a new
    // subscription.
    EXPECT_EQ(header(refresh, "Call-ID"), header(initial, "Call-ID"));
    EXPECT_EQ(header(refresh, "Expires"), "900");
    EXPECT_GT(header(refresh, "CSeq").split(' ')[0].toLongLong(), header(initial, "CSeq").split(' ')[0].toLongLong());
    EXPECT_EQ(countArriving("SUBSCRIBE "), 0);
    answer(refresh, 200, "Expires: 3600\r\n");
    ASSERT_TRUE(roundTrip(*peer));
    clock->flush();
    // The lifetime granted to the refresh sets the next one, whatever the first answer said: after
    // the one-second case this is 1800000 ms, not 500.
    EXPECT_EQ(clock->nextDueIn(), 1800000);
    EXPECT_EQ(w.accepted, 1);
    EXPECT_TRUE(w.terminated.isEmpty());
    // Ends the subscription and runs out its timeout, so that nextDueIn() in the following case
    // does not see timers of this one.
    w.subscriber->terminate();
    answer(next("SUBSCRIBE "), 200, "Expires: 0\r\n");
    clock->advance(Subscriber::kUnsubscribeTimeoutMs);
  }
}

TEST_F(SubscriberTest, NotifiedLifetimeMovesTheRefreshOnlyWhenClearlyShorter) {
  struct Case {
    int notifiedExpires;
    qint64 refreshMs;
  };
  // Both start from a grant of 3600 seconds. A notified 600 moves the refresh to 300000 ms, while
  // 3599 is so close that the timer stays at 1800000 and is not moved to 1799500.
  for (const Case& c : {Case{600, 300000}, Case{3599, 1800000}}) {
    SCOPED_TRACE(c.notifiedExpires);
    auto w = watch();
    const QString subscribe = accept(*w, "3600");
    EXPECT_EQ(notify(subscribe, QStringLiteral("Event: dialog\r\nSubscription-State: active;expires=%1\r\n")
                                    .arg(c.notifiedExpires)),
              200);
    clock->flush();
    EXPECT_EQ(clock->nextDueIn(), c.refreshMs);
    EXPECT_EQ(w->subscriber->state(), SubscriberState::active);
    w->subscriber->terminate();
    answer(next("SUBSCRIBE "), 200, "Expires: 0\r\n");
    ASSERT_TRUE(roundTrip(*peer));
    clock->advance(Subscriber::kUnsubscribeTimeoutMs);
  }
}

TEST_F(SubscriberTest, StateEventsAndBodies) {
  auto w = watch();
  const QString subscribe = accept(*w);
  EXPECT_EQ(w->subscriber->state(), SubscriberState::notifyWait);  // a 2xx alone changes nothing

  EXPECT_EQ(notify(subscribe, "Event: dialog\r\nSubscription-State: pending\r\n"), 200);
  EXPECT_EQ(w->pending, 1);
  EXPECT_TRUE(w->bodies.isEmpty());

  const QString body = "<?xml version=\"1.0\"?><dialog-info state=\"full\" version=\"0\"/>";
  EXPECT_EQ(notify(subscribe, "Event: dialog\r\nSubscription-State: active;expires=3600\r\n", body), 200);
  EXPECT_EQ(notify(subscribe, "Event: dialog\r\nSubscription-State: active;expires=3600\r\n"), 200);
  // Two active NOTIFYs give one event, since the second does not change the state. The one without
  // a body adds nothing to `bodies`.
  EXPECT_EQ(w->active, 1);
  EXPECT_EQ(w->bodies, QStringList{body});

  // A state nobody knows is answered, logged, and changes nothing.
  EXPECT_EQ(notify(subscribe, "Event: dialog\r\nSubscription-State: Active\r\n"), 200);
  EXPECT_EQ(w->subscriber->state(), SubscriberState::active);

  EXPECT_EQ(notify(subscribe, "Event: dialog\r\nSubscription-State: terminated;reason=noresource\r\n", body), 200);
  ASSERT_EQ(w->terminated.size(), 1);
  EXPECT_EQ(w->terminated[0], std::pair(static_cast<int>(Code::receiveFinalNotify), QString("noresource")));
  // The final NOTIFY's body is still delivered, next to the one from the active state.
  EXPECT_EQ(w->bodies.size(), 2);
  clock->flush();
  EXPECT_GT(clock->nextDueIn(), 3600000);  // no refresh is left, only the socket's far-off keep-alive

  // The ended subscription keeps its place: a late NOTIFY for its Call-ID is still answered by it.
  EXPECT_EQ(notify(subscribe, "Event: dialog\r\nSubscription-State: terminated\r\n"), 200);
  // The late NOTIFY gets its 200 but must not report the end a second time.
  EXPECT_EQ(w->terminated.size(), 1);
}

TEST_F(SubscriberTest, BadNotifiesEndTheSubscription) {
  struct Case {
    const char* name;
    QString headers;
    int reply;
  };
  // An Event that does not match the subscription, by package or by id, is answered 489; a missing
  // header is answered 400. Either way the subscription is over.
  const Case cases[] = {
      {"foreign package", "Event: presence\r\nSubscription-State: active\r\n", 489},
      {"foreign id", "Event: dialog;id=7\r\nSubscription-State: active\r\n", 489},
      {"no Event", "Subscription-State: active\r\n", 400},
      {"no Subscription-State", "Event: dialog\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = watch();
    const QString subscribe = accept(*w);
    EXPECT_EQ(notify(subscribe, c.headers), c.reply);
    ASSERT_EQ(w->terminated.size(), 1);
    EXPECT_EQ(w->terminated[0].first, static_cast<int>(Code::receiveBadNotify));
    EXPECT_EQ(w->subscriber->state(), SubscriberState::terminated);
  }
}

TEST_F(SubscriberTest, AnswersThatEndTheSubscription) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, QString>> answers;  // to the SUBSCRIBE and its re-sends, in order
    Code code;
  };
  const Case cases[] = {
      {"refused", {{404, ""}}, Code::subscribeNonOkResponse},
      {"challenge answered, then refused again", {{407, kSubscribeChallenge}, {407, kSubscribeChallenge}}, Code::subscribeFailedAuthentication},
      {"2xx without Contact", {{200, "Expires: 60\r\n"}}, Code::subscribeBadOkResponse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = watch();
    w->subscriber->subscribe();
    QString subscribe;
    // Each answer goes to the next SUBSCRIBE. The challenge case needs two, because the first 407
    // makes the UA send the request again with credentials.
    for (const auto& [code, extra] : c.answers) {
      subscribe = next("SUBSCRIBE ");
      answer(subscribe, code, extra);
    }
    ASSERT_TRUE(waitUntil([&] { return !w->terminated.isEmpty(); }, 5000));
    EXPECT_EQ(w->terminated[0].first, static_cast<int>(c.code));
    // Holds for the 2xx without Contact too: with no address for later requests it does not count
    // as accepted.
    EXPECT_EQ(w->accepted, 0);
    clock->flush();
  }
  // The first challenge was answered with credentials; the second went up to the subscriber.
  const QStringList retries = peer->received.filter("Proxy-Authorization: Digest");
  EXPECT_EQ(retries.size(), 1);

  auto silent = watch();
  silent->subscriber->subscribe();
  // Makes sure that the request has really gone out before virtual time runs to its timeout.
  next("SUBSCRIBE ");
  clock->advance(32000);
  ASSERT_EQ(silent->terminated.size(), 1);
  EXPECT_EQ(silent->terminated[0].first, static_cast<int>(Code::subscribeResponseTimeout));
}

TEST_F(SubscriberTest, TerminateSendsOneFinalSubscribeAndGivesUpAfterThirtySeconds) {
  auto w = watch();
  accept(*w);
  w->subscriber->terminate();
  w->subscriber->terminate();
  const QString final = next("SUBSCRIBE ");
  EXPECT_EQ(header(final, "Expires"), "0");
  // The To tag shows that the final SUBSCRIBE goes into the existing dialog.
  EXPECT_FALSE(tag(header(final, "To")).isEmpty());
  EXPECT_EQ(countArriving("SUBSCRIBE "), 0);
  answer(final, 200, "Expires: 0\r\n");
  ASSERT_TRUE(roundTrip(*peer));
  // The 200 to the final SUBSCRIBE does not end the subscription. It waits for a last NOTIFY, and
  // since none comes here, the timeout has to end it.
  clock->advance(Subscriber::kUnsubscribeTimeoutMs - 1);
  EXPECT_TRUE(w->terminated.isEmpty());
  clock->advance(1);
  ASSERT_EQ(w->terminated.size(), 1);
  EXPECT_EQ(w->terminated[0].first, static_cast<int>(Code::unsubscribeTimeout));
}

TEST_F(SubscriberTest, TerminateBeforeTheFirstAnswerWaitsForTheDialog) {
  auto w = watch();
  w->subscriber->subscribe();
  const QString initial = next("SUBSCRIBE ");
  w->subscriber->terminate();
  // There is no dialog yet, so the request to end is held back. The 200 below supplies the tag and
  // the Contact, and the final SUBSCRIBE follows without another call.
  EXPECT_EQ(countArriving("SUBSCRIBE "), 0);
  answer(initial, 200, "Contact: " + kNotifierContact + "\r\nExpires: 900\r\n");
  const QString final = next("SUBSCRIBE ");
  EXPECT_EQ(header(final, "Expires"), "0");
  EXPECT_EQ(tag(header(final, "To")), notifierTag);
  answer(final, 200, "Expires: 0\r\n");
  // The last NOTIFY arrives before the timeout, so the reported code is receiveFinalNotify and the
  // reason comes from the notifier.
  EXPECT_EQ(notify(initial, "Event: dialog\r\nSubscription-State: terminated;reason=timeout\r\n"), 200);
  ASSERT_EQ(w->terminated.size(), 1);
  EXPECT_EQ(w->terminated[0], std::pair(static_cast<int>(Code::receiveFinalNotify), QString("timeout")));
}

TEST_F(SubscriberTest, AgentRoutesNotifiesAndClosesEverySubscriptionOnStop) {
  // An in-dialog NOTIFY for a Call-ID no subscription has.
  QString stranger = "SUBSCRIBE x SIP/2.0\r\nFrom: <sip:alice@example.com>;tag=zz\r\nCall-ID: unknown-call\r\n";
  // notify() takes just From and Call-ID from its first argument, so this scrap of a request is
  // enough.
  EXPECT_EQ(notify(stranger, "Event: dialog\r\nSubscription-State: active\r\n"), 481);
  EXPECT_TRUE(peer->received.last().startsWith("SIP/2.0 481 Subscription does not exist"))
      << peer->received.last().toStdString();

  auto first = watch();
  auto second = watch("sip:bob@example.com");
  accept(*first);
  // Changed after the first dialog is open, so the two dialogs have different remote tags.
  notifierTag = "nt2";
  const QString bob = accept(*second);
  EXPECT_TRUE(bob.startsWith("SUBSCRIBE sip:bob@example.com SIP/2.0"));
  ASSERT_EQ(ua->findSubscriber(header(bob, "Call-ID").toStdString()), second->subscriber);

  ua->stop();
  // The order of the two is left open; the test asks just that they belong to different
  // subscriptions.
  const QString one = next("SUBSCRIBE ");
  const QString two = next("SUBSCRIBE ");
  EXPECT_EQ(header(one, "Expires"), "0");
  EXPECT_EQ(header(two, "Expires"), "0");
  EXPECT_NE(header(one, "Call-ID"), header(two, "Call-ID"));
}

}  // namespace
}  // namespace varrow

// Established calls through kamailio with the aiortc far end: hold and resume heard at the far end, session
// refreshes by UPDATE and the BYE when the far end stops refreshing, and the far end's own re-INVITE (hold,
// a new asserted identity) and UPDATE.

#include "kamailio_call_fixture.h"

#include <QJsonArray>

namespace varrow::test {
namespace {

// Changes established calls midway and checks that both ends agree on the result. SDP directions,
// read by audioDirection from the first audio section, show what was negotiated, and the tone
// shows what is really heard. Requests sent by bob return a JSON object with the status code and
// the full response text, so our answers can be examined directly. Message indexes count from 0
// over the whole test, the call's first INVITE included.
QString audioDirection(const QString& sdp) {
  const auto message = tolvane::rtc::sdp::Message::parse(sdp);
  // A failed parse makes `message` false, so the loop never runs and the result is an empty
  // string, which matches no expected direction.
  for (int i = 0; message && i < message->mediaCount(); ++i)
    if (message->kind(i) == QLatin1String("audio")) return tolvane::rtc::toString(message->direction(i));
  return {};
}

TEST_F(KamailioCall, HoldAndResumeSilenceAndRestoreWhatTheFarEndHears) {
  auto session = call();
  ASSERT_FALSE(bob->waitReceived("INVITE sip:bob@").isEmpty()) << kamailio->output().toStdString();
  ASSERT_TRUE(bob->respond(200, true));
  ASSERT_TRUE(confirmed(session));
  ASSERT_TRUE(bob->hears());

  std::vector<bool> outcomes;
  // The callback reports once for each hold or unhold, so the size of `outcomes` tells which
  // request has finished and back() how it went.
  const auto record = [&outcomes](bool ok) { outcomes.push_back(ok); };
  ASSERT_TRUE(session->hold(record));
  const QString held = bob->waitReceived("INVITE sip:", 1);
  ASSERT_FALSE(held.isEmpty());
  // Each side states the direction from its own point of view: our sendonly is answered by bob's
  // recvonly.
  EXPECT_EQ(audioDirection(bodyOf(held)), "sendonly");
  EXPECT_EQ(audioDirection(bodyOf(bob->waitSent("SIP/2.0 200", 1, "INVITE"))), "recvonly");
  ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 1; }, 10000));
  EXPECT_TRUE(outcomes.back());
  EXPECT_TRUE(bob->hears(false));

  ASSERT_TRUE(session->unhold(record));
  const QString resumed = bob->waitReceived("INVITE sip:", 2);
  EXPECT_EQ(audioDirection(bodyOf(resumed)), "sendrecv");
  ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 2; }, 10000));
  EXPECT_TRUE(outcomes.back());
  EXPECT_TRUE(bob->hears());
  EXPECT_TRUE(weHear());

  // The far end refuses the next hold: the call goes on as before, and the caller is told.
  ASSERT_TRUE(bob->request({{"cmd", "script"}, {"reinvite", 488}}).value("ok").toBool());
  // A new offer may not start while the last exchange is still open, so the test waits until the
  // session can offer again.
  ASSERT_TRUE(waitUntil([&] { return session->isReadyToReOffer(); }, 10000));
  ASSERT_TRUE(session->hold(record));
  ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 3; }, 10000));
  // The 488 refuses the change and not the call: the callback gets false, the local hold flag is
  // clear again and audio goes on.
  EXPECT_FALSE(outcomes.back());
  EXPECT_FALSE(session->isOnHold().local);
  EXPECT_EQ(session->state(), RtcSessionState::confirmed);
  EXPECT_TRUE(bob->hears());
}

TEST_F(KamailioCall, TheSessionIsRefreshedByUpdateAndEndsWhenTheFarEndStopsRefreshing) {
  auto session = call();
  ASSERT_FALSE(bob->waitReceived("INVITE sip:bob@").isEmpty()) << kamailio->output().toStdString();
  ASSERT_TRUE(bob->request({{"cmd", "respond"}, {"code", 200}, {"sdp", true},
                            {"extra", QJsonArray{"Session-Expires: 90;refresher=uac"}}})
                  .value("ok")
                  .toBool());
  ASSERT_TRUE(confirmed(session));
  // We placed the call, so refresher=uac makes the refresh ours. It falls due at half the
  // interval: 90 s / 2 = 45 s.
  clock->advance(45000);
  const QString refresh = bob->waitReceived("UPDATE ");
  ASSERT_FALSE(refresh.isEmpty());
  EXPECT_EQ(headerValues(refresh, "Session-Expires").value(0), "90;refresher=uac");
  EXPECT_FALSE(bob->waitSent("SIP/2.0 200", 0, "UPDATE").isEmpty());
  EXPECT_TRUE(bob->hears());
  session->terminate();
  ASSERT_FALSE(bob->waitReceived("BYE ").isEmpty());

  // The far end is the refresher and refreshes once, then never again.
  log.events.clear();
  auto second = call();
  ASSERT_FALSE(bob->waitReceived("INVITE sip:bob@", 1).isEmpty());
  ASSERT_TRUE(bob->request({{"cmd", "respond"}, {"code", 200}, {"sdp", true},
                            {"extra", QJsonArray{"Session-Expires: 120;refresher=uas"}}})
                  .value("ok")
                  .toBool());
  ASSERT_TRUE(confirmed(second));
  clock->advance(60000);
  // Bob refreshes at half of 120 s. The roles are those of the current request: he was uas when he
  // answered our INVITE, but as sender of this UPDATE he names himself uac.
  const QJsonObject refreshed =
      bob->request({{"cmd", "update"}, {"extra", QJsonArray{"Session-Expires: 120;refresher=uac"}}});
  EXPECT_EQ(refreshed.value("code").toInt(), 200);
  EXPECT_EQ(headerValues(refreshed.value("response").toString(), "Session-Expires").value(0), "120;refresher=uac");
  // 132 s from the refresh, not from the answer.
  clock->advance(131999);
  // The limit is the 120 s interval plus a tenth. Had it run from the answer, it would have
  // expired 72 s after the refresh, well inside this jump. The last millisecond, advanced next,
  // pins the exact moment.
  EXPECT_EQ(log.count("ended"), 0);
  clock->advance(1);
  // Index 0 is the BYE that ended the first call.
  const QString bye = bob->waitReceived("BYE ", 1);
  ASSERT_FALSE(bye.isEmpty());
  EXPECT_EQ(headerValues(bye, "Reason").value(0), "SIP ;cause=408; text=\"Session Timer Expired\"");
  ASSERT_TRUE(waitUntil([&] { return log.count("ended") == 1; }, 10000));
  EXPECT_EQ(log.events.last(), "ended local 408 Request Timeout Session Timer Expired");
}

TEST_F(KamailioIncomingCall, TheFarEndHoldsResumesAndTellsWhoIsNowConnected) {
  ASSERT_TRUE(ringing()) << kamailio->output().toStdString();
  incoming->answer(answerOptions());
  ASSERT_TRUE(waitUntil([&] { return log.count("confirmed") == 1; }, 15000));
  ASSERT_TRUE(bob->hears());

  // Bob's sendonly offer is a hold, so our answer must be recvonly and the remote flag, not the
  // local one, is set.
  QJsonObject answer = bob->request({{"cmd", "reinvite"}, {"direction", "sendonly"}});
  ASSERT_EQ(answer.value("code").toInt(), 200) << answer.value("response").toString().toStdString();
  EXPECT_EQ(audioDirection(bodyOf(answer.value("response").toString())), "recvonly");
  ASSERT_TRUE(waitUntil([&] { return log.count("hold remote") == 1; }, 10000));
  EXPECT_TRUE(incoming->isOnHold().remote);

  // The same offer again gets the same answer.
  const QString first = bodyOf(answer.value("response").toString());
  answer = bob->request({{"cmd", "reinvite"}, {"same", true}});
  ASSERT_EQ(answer.value("code").toInt(), 200);
  // The bodies are compared as whole text, so even a raised version number in the SDP would fail.
  EXPECT_EQ(bodyOf(answer.value("response").toString()), first);

  answer = bob->request({{"cmd", "reinvite"}, {"direction", "sendrecv"},
                         {"extra", QJsonArray{"P-Asserted-Identity: \"Front Desk\" <sip:2001@localhost>"}}});
  ASSERT_EQ(answer.value("code").toInt(), 200);
  ASSERT_TRUE(waitUntil([&] { return log.count("unhold") == 1; }, 10000));
  EXPECT_EQ(*incoming->remote_identity()->uri()->user(), "2001");
  EXPECT_EQ(*incoming->remote_identity()->display_name(), "Front Desk");
  EXPECT_TRUE(bob->hears());
  EXPECT_TRUE(weHear());

  // An UPDATE with a new identity: the listeners hear of it before its 200.
  answer = bob->request({{"cmd", "update"}, {"extra", QJsonArray{"Remote-Party-ID: <sip:3001@localhost>;party=calling"}}});
  EXPECT_EQ(answer.value("code").toInt(), 200);
  // No wait is needed, because the notice comes before the 200 that request() has already
  // returned. A count of 1 also shows that the earlier re-INVITE, which carried an identity too,
  // did not log this event.
  EXPECT_EQ(log.count("connected line"), 1);
  EXPECT_EQ(*incoming->remote_identity()->uri()->user(), "3001");
  EXPECT_EQ(incoming->state(), RtcSessionState::confirmed);
}

}  // namespace
}  // namespace varrow::test

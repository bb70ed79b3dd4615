// The outgoing call's microphone captured anew after the answer, on the virtual clock with scripted call
// media: the two passes and their timing, the calls it leaves alone, the receive-only sender offered again,
// and the failures that end one pass only.
#include "call_fixture.h"
#include "scripted_media.h"
#include "services/sip/audio_device_service.h"

using namespace tolvane;
using namespace tolvane::test;
using varrow::CallStateEnum;

namespace {

class MicrophoneRepair : public CallTest {
 protected:
  void SetUp() override {
    CallTest::SetUp();
    registered();
  }
  // A call of account A, answered: the manager hears its confirmation.
  std::shared_ptr<ScriptedCall> confirmed(CallDirection direction, const QString& id = QStringLiteral("c1"),
                                          const std::function<void(ScriptedCall&)>& before = {}) {
    auto c = std::make_shared<ScriptedCall>(id);
    c->placedBy = direction;
    c->remote.identityUser = QStringLiteral("+15550123");
    c->mediaHandle = std::make_shared<ScriptedMedia>();
    if (before) before(*c);
    send(c, CallStateEnum::CALL_INITIATION,
         direction == CallDirection::Outgoing ? varrow::Originator::local : varrow::Originator::remote);
    send(c, CallStateEnum::ACCEPTED);
    send(c, CallStateEnum::CONFIRMED);
    return c;
  }
  // Lets every pass run out.
  void passesRunOut() { advance(5000); }
};

TEST_F(MicrophoneRepair, AnOutgoingCallGetsTwoPassesAfterItsAnswerAndNoMore) {
  auto c = confirmed(CallDirection::Outgoing);
  ScriptedMedia& m = *c->mediaHandle;
  const int appliedBefore = devicesApplied;
  advance(699);
  EXPECT_EQ(m.detaches, 0);
  advance(1);
  EXPECT_EQ(m.detaches, 1);
  EXPECT_TRUE(m.attached.empty());
  EXPECT_TRUE(logged("[CallManager] Restarting desktop outbound microphone (direction=sendrecv, hadTrack=true)"));
  advance(200);
  ASSERT_EQ(m.attached.size(), 1u);
  // The chosen devices are applied first and the capture uses their settings.
  EXPECT_EQ(devicesApplied, appliedBefore + 1);
  EXPECT_EQ(m.attached[0].constraints, AudioDeviceService::instance().buildMediaConstraints());
  EXPECT_FALSE(m.attached[0].muted);
  EXPECT_TRUE(logged("[CallManager] Desktop outbound microphone restarted"));
  advance(1499);
  EXPECT_EQ(m.detaches, 1);
  advance(1);
  EXPECT_EQ(m.detaches, 2);
  advance(200);
  EXPECT_EQ(m.attached.size(), 2u);
  // A later confirmation of the same call (a re-INVITE's) repairs nothing again.
  send(c, CallStateEnum::CONFIRMED);
  passesRunOut();
  EXPECT_EQ(m.detaches, 2);
  EXPECT_EQ(m.sendReceiveOffers, 0);
}

// A microphone that delivers sound on a sender that sends is what a restart would make: taking it off and
// capturing again only leaves the far end without audio meanwhile.
TEST_F(MicrophoneRepair, AMicrophoneThatIsSendingIsNotCapturedAgain) {
  auto c = confirmed(CallDirection::Outgoing, QStringLiteral("c1"), [](ScriptedCall& call) {
    call.mediaHandle->sender = LaneCallMedia::AudioSender{rtc::Direction::SendRecv, true, true};
  });
  ScriptedMedia& m = *c->mediaHandle;
  passesRunOut();
  EXPECT_EQ(m.detaches, 0);
  EXPECT_TRUE(m.attached.empty());
  EXPECT_FALSE(logged("[CallManager] Restarting desktop outbound microphone"));

  // Sending but agreed receive-only: the far end gets nothing until it is offered again.
  auto r = confirmed(CallDirection::Outgoing, QStringLiteral("c2"), [](ScriptedCall& call) {
    call.mediaHandle->sender = LaneCallMedia::AudioSender{rtc::Direction::RecvOnly, true, true};
  });
  passesRunOut();
  EXPECT_EQ(r->mediaHandle->sendReceiveOffers, 1);
}

TEST_F(MicrophoneRepair, CallsItLeavesAlone) {
  struct Case {
    const char* what;
    CallDirection direction;
    std::function<void(ScriptedCall&)> before;
    // Done between the confirmation and the first pass.
    std::function<void(ScriptedCall&)> meanwhile;
    int detaches;
    const char* log = nullptr;
  };
  const QList<Case> cases{
      {"an incoming call", CallDirection::Incoming, {}, {}, 0},
      {"a muted session", CallDirection::Outgoing, {}, [](ScriptedCall& c) { c.mediaHandle->audioMuted = true; }, 0},
      {"a call held here", CallDirection::Outgoing, {}, [](ScriptedCall& c) { c.heldLocally = true; }, 0},
      {"a call that ended", CallDirection::Outgoing, {}, [](ScriptedCall& c) { c.ended = true; }, 0},
      {"a session without media", CallDirection::Outgoing, {}, [](ScriptedCall& c) { c.mediaHandle.reset(); }, 0},
      {"no audio transceiver", CallDirection::Outgoing, {},
       [](ScriptedCall& c) { c.mediaHandle->sender.reset(); }, 0,
       "[CallManager] Desktop outbound mic restart skipped: no audio transceiver"},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto c = confirmed(k.direction, QStringLiteral("c%1").arg(++n), k.before);
    const std::shared_ptr<ScriptedMedia> m = c->mediaHandle;
    if (k.meanwhile) k.meanwhile(*c);
    passesRunOut();
    EXPECT_EQ(m->detaches, k.detaches);
    EXPECT_TRUE(m->attached.empty());
    if (k.log) {
      EXPECT_TRUE(logged(k.log));
    }
    c->ended = true;
    send(c, CallStateEnum::ENDED, varrow::Originator::remote);
    settle();
  }
}

TEST_F(MicrophoneRepair, AReceiveOnlySenderIsOfferedSendAndReceiveOnce) {
  auto c = confirmed(CallDirection::Outgoing);
  ScriptedMedia& m = *c->mediaHandle;
  m.sender = LaneCallMedia::AudioSender{rtc::Direction::RecvOnly, false};
  advance(700);
  EXPECT_TRUE(logged("[CallManager] Restarting desktop outbound microphone (direction=recvonly, hadTrack=false)"));
  // Muted during the pause: the new track goes on disabled.
  lane(kA).showCallState(lane(kA).callState().value().copyWith({.isMuted = true}));
  advance(200);
  ASSERT_EQ(m.attached.size(), 1u);
  EXPECT_TRUE(m.attached[0].muted);
  EXPECT_EQ(m.sendReceiveOffers, 1);
  EXPECT_TRUE(logged("[CallManager] Renegotiating desktop outbound call so the far end receives microphone audio"));
  // The second pass finds it sending and receiving: no second offer.
  passesRunOut();
  EXPECT_EQ(m.attached.size(), 2u);
  EXPECT_EQ(m.sendReceiveOffers, 1);
}

TEST_F(MicrophoneRepair, AFailureEndsOnlyItsPass) {
  struct Case {
    const char* what;
    std::function<void(ScriptedMedia&)> fault;
    const char* log;
    size_t attachedInFirstPass;
  };
  const QList<Case> cases{
      {"the sender refuses the detach", [](ScriptedMedia& m) { m.detachThrows = true; },
       "[CallManager] Desktop outbound mic detach failed: sender refused", 1},
      {"the capture fails", [](ScriptedMedia& m) { m.captureThrows = true; },
       "[CallManager] Desktop outbound microphone restart failed", 0},
      {"the capture has no audio", [](ScriptedMedia& m) { m.captureHasAudio = false; },
       "[CallManager] Desktop outbound mic restart failed: no audio track", 0},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto c = confirmed(CallDirection::Outgoing, QStringLiteral("f%1").arg(++n));
    ScriptedMedia& m = *c->mediaHandle;
    k.fault(m);
    advance(900);
    EXPECT_TRUE(logged(k.log));
    EXPECT_EQ(m.attached.size(), k.attachedInFirstPass);
    // The second pass runs all the same, and succeeds once the fault is gone.
    m.detachThrows = m.captureThrows = false;
    m.captureHasAudio = true;
    passesRunOut();
    EXPECT_EQ(m.detaches, 2);
    EXPECT_EQ(m.attached.size(), k.attachedInFirstPass + 1);
    c->ended = true;
    send(c, CallStateEnum::ENDED, varrow::Originator::remote);
    settle();
  }
}

}  // namespace

/*
 * Calls enter through the lane's event handler: ring() builds a scripted incoming call and sends
 * its initiation, answered() takes it on to the established state, and routeEvents keeps the route
 * callbacks in order.
 */
#pragma once

// The call manager over the scripted lanes with a call page to open and leave, and calls that ring in
// through the lane's session events.
#include "call_fixture.h"

namespace tolvane::test {

class IncomingCalls : public CallTest {
 protected:
  void SetUp() override {
    CallTest::SetUp();
    registered();
    // Both callbacks only append a word, so tests can compare the exact sequence.
    manager->setCallRoute({.open = [this] { routeEvents << "open"; }, .leave = [this] { routeEvents << "leave"; }});
  }

  void send(qint64 account, const LaneCallPtr& c, varrow::CallStateEnum state,
            std::optional<varrow::Originator> originator = std::nullopt) {
    lane(account).handleCallEvent({.state = state, .call = c, .originator = originator});
  }
  std::shared_ptr<ScriptedCall> ring(const QString& id, qint64 account = kA, const QString& from = "+15550123",
                                     const QString& name = "Casey Doe") {
    auto c = std::make_shared<ScriptedCall>(id);
    c->placedBy = CallDirection::Incoming;
    c->remote.identityUser = from;
    c->remote.identityDisplayName = name;
    send(account, c, varrow::CallStateEnum::CALL_INITIATION, varrow::Originator::remote);
    return c;
  }
  std::shared_ptr<ScriptedCall> answered(const QString& id) {
    auto c = ring(id);
    EXPECT_TRUE(awaitSync(manager->answerCall()).success);
    send(kA, c, varrow::CallStateEnum::CONFIRMED);
    // Drops the open caused by the ring, so tests starting from an established call see only later
    // route changes.
    routeEvents.clear();
    return c;
  }
  void setAgentState(qint64 account, const QString& state) {
    // Starts from the stock user of the account, so that only the agent state is varied.
    UserModel user = callingUser(account);
    user.agentState = state;
    awaitSync(sessions->addOrUpdateSession(user));
  }

  QStringList routeEvents;
};

}  // namespace tolvane::test

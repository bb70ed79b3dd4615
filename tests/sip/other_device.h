#pragma once

#include "rtc/rtc_harness.h"
#include "sip/tls_test_support.h"
#include "support/test_environment.h"
#include "varrow/message/incoming_message.h"
#include "varrow/varrow_helper/varrow_helper.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::test {

// Another device of the account NW_201 (Avery): the stack's facade registered through kamailio beside the
// program's own registration, dialling with its media through coturn (the microphone is the monitor of the
// null sink "mic"); every call's states in order.
class OtherDevice final : public varrow::VarrowHelperListener {
 public:
  OtherDevice(const varrow::test::TestCertificates& certificates, const QString& password) {
    helper.addVarrowHelperListener(this);
    varrow::UaSettings settings;
    settings.webSocketUrl = "wss://localhost:4443";
    settings.webSocketSettings = varrow::WebSocketSettings{.pingIntervalMs = 100000, .extraCaCertificates = certificates.ca};
    settings.transportType = varrow::TransportType::WS;
    settings.registerExpires = 600;
    settings.uri = "sip:NW_201@localhost";
    settings.contactUri = "sip:NW_201@other-device.invalid;transport=ws";
    settings.instanceId = "other-device";
    settings.authorizationUser = "NW_201";
    settings.password = password.toStdString();
    settings.iceServers = QVariantList{QVariantMap{
        {"urls", TurnServer::url()}, {"username", TurnServer::user()}, {"credential", TurnServer::password()}}};
    helper.start(settings);
  }
  ~OtherDevice() override {
    helper.removeVarrowHelperListener(this);
    if (!helper.ua()) return;
    helper.terminateSessions();
    helper.stop();
    waitUntil([&] { return !helper.connected(); }, 5000);
    // The teardown the stop queued runs while the helper exists.
    settleEvents();
  }

  // Dials `target` with the microphone's tone; the new call's id (empty when nothing was sent).
  std::string dial(const std::string& target) {
    const QVariantMap options{
        {"mediaConstraints", QVariantMap{{"audio", QVariantMap{{"deviceId", "mic.monitor"}}}}},
        {"pcConfig", QVariantMap{{"iceTransportPolicy", "relay"}, {"localAddresses", QStringList{kLoopbackAddress}}}}};
    const std::size_t before = order.size();
    if (!helper.call(target, true, {}, options)) return {};
    return order.size() > before ? order.back() : std::string();
  }
  bool reaches(const std::string& id, const char* state) {
    return waitUntil([&] { return states[id].contains(state); }, 15000);
  }

  void callStateChanged(varrow::Call& call, const varrow::CallState& state) override {
    states[call.id()] << varrow::toString(state.state).section('.', 1);
    if (state.state == varrow::CallStateEnum::CALL_INITIATION) order.push_back(call.id());
    if (state.state == varrow::CallStateEnum::ENDED) endReasons[call.id()] = state.request ? state.request->getHeader("Reason") : std::nullopt;
  }
  void transportStateChanged(const varrow::TransportState&) override {}
  void registrationStateChanged(const varrow::RegistrationState&) override {}
  void onNewMessage(const varrow::SIPMessageRequest&) override {}
  void onNewNotify(const varrow::Notify&) override {}
  void onNewReinvite(const varrow::ReInvite&) override {}

  varrow::VarrowHelper helper;
  std::map<std::string, QStringList> states;
  std::map<std::string, std::optional<std::string>> endReasons;
  std::vector<std::string> order;
};

}  // namespace tolvane::test

#pragma once

// What the engine's tests and benchmarks against real servers share: a CA bundle trusting both the backend's
// and kamailio's test CAs, a lane's registration as the screens read it, and a network card for ICE.

#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace tolvane::test {

// Writes the certificates of `files` one after the other into `into`; returns `into`, or the empty text when
// it cannot be written.
inline QString concatenatePem(const QStringList& files, const QString& into) {
  QFile out(into);
  if (!out.open(QIODevice::WriteOnly)) return {};
  for (const QString& path : files) {
    QFile in(path);
    if (in.open(QIODevice::ReadOnly)) out.write(in.readAll() + "\n");
  }
  return into;
}

inline bool laneRegistered(qint64 accountUserId) {
  SipAccountLane* lane = SipService::instance().laneForUserId(accountUserId);
  return lane && lane->registrationStatus.value() == RegistrationStatus::Registered;
}

// The program gathers its ICE candidates on the machine's interfaces, and a test's private network namespace
// has only loopback (which ICE leaves out): one end of a virtual cable stands in for the network card.
inline bool addNetworkCard() {
  for (const QStringList& args : {QStringList{"link", "add", "tv0", "type", "veth", "peer", "name", "tv1"},
                                  QStringList{"addr", "add", "10.99.0.1/24", "dev", "tv0"},
                                  QStringList{"link", "set", "tv1", "up"}, QStringList{"link", "set", "tv0", "up"}}) {
    QProcess ip;
    ip.start(QStringLiteral("ip"), args);
    if (!ip.waitForFinished(5000) || ip.exitCode() != 0) return false;
  }
  return true;
}

}  // namespace tolvane::test

#pragma once

// The pull side of the telephony engine as the dialer reads it: the calls on the account's other devices and
// the pull under way, both of the active account's lane, and whether any signed-in account's lane has a call.
// It follows the lanes as accounts come and go; without an active lane nothing is listed.

#include "core/observable.h"
#include "services/sip/dialog_info.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <optional>

namespace tolvane {

class SipAccountLane;
class SipService;

class EnginePullState : public QObject {
  Q_OBJECT
 public:
  explicit EnginePullState(SipService& sip, QObject* parent = nullptr);

  Observable<QList<RemoteDeviceCall>> pullableCalls;
  Observable<bool> isPullingCall{false};
  Observable<std::optional<QString>> pullingCallId;
  Observable<bool> anyLaneInCall{false};

 private:
  void follow();
  void copyActiveLane();
  void copyLaneCalls();

  SipService& sip_;
  QPointer<SipAccountLane> active_;
  QList<QPointer<SipAccountLane>> lanes_;
  QList<QMetaObject::Connection> watches_;
};

}  // namespace tolvane

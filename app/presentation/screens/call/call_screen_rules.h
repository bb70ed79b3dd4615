#pragma once

// The pure rules of the in-call screen: which view it shows for the engine's values, the status line, the
// call duration and the name it shows for the far end.

#include "presentation/screens/call/call_engine.h"

namespace tolvane {

enum class CallView { Ringing, Active, Empty };

struct CallScreenMode {
  CallView view = CallView::Active;
  // The answered incoming call waits for its INVITE.
  bool connectingAnswer = false;
  // A second call is offered while this one is established.
  bool waiting = false;
  // The call shows as a conference.
  bool conference = false;
  // An answer or decline was queued from a notification.
  bool actionQueued = false;
  bool operator==(const CallScreenMode&) const = default;
};

CallScreenMode callScreenMode(const AppCallState& state, const IncomingCallOffer& incoming, bool hasActiveSipCall);

// Minutes and seconds ("00:07", "59:59"); from one hour on hours too ("1:00:00").
QString formatCallDuration(qint64 seconds);

// The status line of the call; `incomingHeading` names a ringing incoming call.
QString callStatusText(const AppCallState& state, const QString& incomingHeading);

// The directory's name, else the network's name when it is a usable name and not the number itself.
std::optional<QString> resolveCallerName(const std::optional<QString>& directoryName,
                                         const std::optional<QString>& number,
                                         const std::optional<QString>& networkName);

// How every call view names the far end: the resolved name, else the number, else "Unknown"; the number
// goes under it only when a name other than the number is shown. The bubble and the call screen share it.
struct CallPartyName {
  QString display;
  std::optional<QString> numberLine;
  bool operator==(const CallPartyName&) const = default;
};
CallPartyName callPartyName(const AppCallState& state, const std::optional<QString>& directoryName);

}  // namespace tolvane

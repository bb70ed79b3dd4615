/*
 * Gives the call enums their text forms, labels, icon names and colour groups. Most functions pass
 * a literal table to one lookup that uses the enumerator's numeric value as the index, so each
 * table must follow its enum's declared order. The switch functions go by enumerator name and do
 * not depend on that order.
 */
#include "services/sip/call_enums.h"

#include <array>

namespace tolvane {
namespace {

// N comes from the table's length. A value past the end makes at() throw std::out_of_range, but a
// table in the wrong order gives a wrong word without any error, so a new enumerator needs its
// entry at the matching place in every table.
template <typename E, std::size_t N>
QString pick(E value, const std::array<const char*, N>& names) {
  return QString::fromUtf8(names.at(static_cast<std::size_t>(value)));
}

// Joins type and name with a dot: value 1 of CallDirection gives "CallDirection.outgoing".
template <typename E, std::size_t N>
QString textForm(const char* type, E value, const std::array<const char*, N>& names) {
  return QString::fromLatin1(type) + QLatin1Char('.') + pick(value, names);
}

}  // namespace

QString toString(CallStatus v) {
  return textForm("CallStatus", v, std::array{"idle", "connecting", "ringing", "established", "ended", "failed"});
}
QString toString(CallDirection v) { return textForm("CallDirection", v, std::array{"incoming", "outgoing"}); }
QString toString(CallEndReason v) {
  return textForm("CallEndReason", v,
                  std::array{"none", "normal", "localCancelled", "remoteRejected", "busy", "failed", "pulled",
                             "mediaLost"});
}
QString toString(TransferType v) {
  return textForm("TransferType", v, std::array{"none", "blind", "attended", "conference"});
}
QString toString(TransferStatus v) {
  return textForm("TransferStatus", v,
                  std::array{"idle", "initiating", "consulting", "transferring", "completed", "failed"});
}
QString toString(TransferAction v) {
  return textForm("TransferAction", v, std::array{"blind", "attended", "conference"});
}
QString toString(RegistrationStatus v) {
  return textForm("RegistrationStatus", v, std::array{"unregistered", "registering", "registered", "failed"});
}

// The empty entries hold the places of values 0 and 3; dropping one would shift every later label.
QString label(CallStatus v) {
  return pick(v, std::array{"", "Connecting...", "Ringing...", "", "Call Ended", "Call Failed"});
}

QString label(TransferType v) {
  return pick(v, std::array{"", "Blind Transfer", "Attended Transfer", "Conference Call"});
}
// Every kind other than Conference, None included, gets the transfer wording.
QString completionLabel(TransferType v) {
  return v == TransferType::Conference ? QStringLiteral("Merge Calls") : QStringLiteral("Complete Transfer");
}
QString iconName(TransferType v) { return pick(v, std::array{"phone", "phone_forwarded", "support_agent", "groups"}); }

QString label(TransferStatus v) {
  return pick(v, std::array{"", "Calling...", "Connected", "Transferring...", "Transfer Complete", "Transfer Failed"});
}
CallColourGroup colourGroup(TransferStatus v) {
  switch (v) {
    case TransferStatus::Consulting:
    case TransferStatus::Completed:
      return CallColourGroup::Success;
    case TransferStatus::Transferring:
      return CallColourGroup::Transferring;
    case TransferStatus::Failed:
      return CallColourGroup::Error;
    // Initiating lands here, as would any status added later without a case of its own.
    default:
      return CallColourGroup::Neutral;
  }
}
// Completed and Failed both count as over, so neither is in progress.
bool isInProgress(TransferStatus v) {
  return v == TransferStatus::Initiating || v == TransferStatus::Consulting || v == TransferStatus::Transferring;
}

QString title(TransferAction v) { return pick(v, std::array{"Blind Transfer", "Attended Transfer", "Conference"}); }
QString description(TransferAction v) {
  return pick(v, std::array{"Transfer immediately without consultation", "Consult with recipient before transfer",
                            "3-way call with both parties"});
}
QString actionLabel(TransferAction v) { return pick(v, std::array{"Transfer", "Transfer", "Add"}); }
// Blind and attended share the icons of their transfer kinds; the conference action has one of its own.
QString iconName(TransferAction v) {
  // Mapped by name because the two enums number their kinds differently: blind is entry 0 in the
  // action tables but entry 1 in the TransferType ones, after none. A cast would pick the wrong
  // icon.
  switch (v) {
    case TransferAction::Blind:
      return iconName(TransferType::Blind);
    case TransferAction::Attended:
      return iconName(TransferType::Attended);
    case TransferAction::Conference:
      break;
  }
  return QStringLiteral("group_add");
}

// The last entry shows the state that toString calls "failed" as "Disconnected".
QString label(RegistrationStatus v) {
  return pick(v, std::array{"Not Connected", "Connecting...", "Connected", "Disconnected"});
}
CallColourGroup colourGroup(RegistrationStatus v) {
  switch (v) {
    case RegistrationStatus::Registered:
      return CallColourGroup::Success;
    case RegistrationStatus::Failed:
      return CallColourGroup::Error;
    // Registering shares the neutral group with Unregistered, so only its label and icon tell the
    // two apart.
    default:
      return CallColourGroup::Neutral;
  }
}
QString iconName(RegistrationStatus v) {
  return pick(v, std::array{"phone_disabled", "sync", "phone_enabled", "error_outline"});
}

}  // namespace tolvane

// Connected-line identity: a P-Asserted-Identity (or, without one, a Remote-Party-ID) in a re-INVITE or
// UPDATE from the far end becomes the call's remote identity, unless it only echoes the number this end
// asserted on its own INVITE.

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/logger.h"
#include "varrow/message/incoming_message.h"
#include "varrow/message/outgoing_request.h"
#include "varrow/rtc_session/connected_line.h"

namespace varrow {

namespace {

// Chooses the identity a request asserts and stores it in _remoteIdentity if it brings something
// new. _updateRemoteIdentityFromPai reads the headers in order of preference, and
// _applyRemoteIdentity filters out repeats and echoes before it writes. The bool they return tells
// the caller whether the identity changed. _notifyConnectedLineIdentity emits the event separately
// and does not check for a change itself.
std::string trimmedHeader(const std::optional<std::string>& value) {
  if (!value) return {};
  const auto first = value->find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return value->substr(first, value->find_last_not_of(" \t") - first + 1);
}

std::optional<std::string> userOf(const std::shared_ptr<NameAddrHeader>& header) {
  if (!header || !header->uri()) return std::nullopt;
  return header->uri()->user();
}

}  // namespace

bool RTCSession::_updateRemoteIdentityFromPai(const IncomingRequest& request) {
  const std::string pai = trimmedHeader(request.getHeader("P-Asserted-Identity"));
  if (!pai.empty()) {
    // The first header that parses settles the matter: if its identity is a repeat or an echo,
    // Remote-Party-ID is not tried. Only a missing, blank or unparsable value leads on to it.
    if (auto identity = NameAddrHeader::parse(pai))
      return _applyRemoteIdentity(identity, QStringLiteral("P-Asserted-Identity"));
  }
  const std::string rpid = trimmedHeader(request.getHeader("Remote-Party-ID"));
  if (!rpid.empty()) {
    if (auto identity = NameAddrHeader::parse(connected_line::nameAddrBeforePartyParams(rpid)))
      return _applyRemoteIdentity(identity, QStringLiteral("Remote-Party-ID"));
  }
  return false;
}

bool RTCSession::_applyRemoteIdentity(const std::shared_ptr<NameAddrHeader>& identity, const QString& source) {
  const std::optional<std::string> user = userOf(identity);
  // User and display name must both match to count as a repeat, so a new name on the same number
  // is still an update.
  if (_remoteIdentity && user == userOf(_remoteIdentity) &&
      identity->display_name() == _remoteIdentity->display_name())
    return false;
  if (_isOwnOutboundPai(user)) {
    logger().d(QStringLiteral("ignoring ") + source + QStringLiteral(": it echoes our own outbound identity"));
    return false;
  }
  _remoteIdentity = identity;
  logger().d(QStringLiteral("remote identity updated from ") + source);
  return true;
}

// An echo is possible only on a call this end placed, since the comparison needs the
// P-Asserted-Identity of its own INVITE. Without a user on either side nothing is treated as an
// echo.
bool RTCSession::_isOwnOutboundPai(const std::optional<std::string>& user) const {
  if (_direction != Direction::outgoing || !user || !_outgoingRequest) return false;
  const auto own = NameAddrHeader::parse(trimmedHeader(_outgoingRequest->getHeader("P-Asserted-Identity")));
  const std::optional<std::string> ownUser = userOf(own);
  return ownUser && connected_line::echoesOwnNumber(*ownUser, *user);
}

void RTCSession::_notifyConnectedLineIdentity(const std::shared_ptr<IncomingRequest>& request) {
  EventReInvite notice;
  notice.request = request;
  // A listener that throws is logged here, so it cannot break off the caller's handling of the
  // request.
  try {
    emit(notice);
  } catch (const std::exception& error) {
    logger().e(QStringLiteral("connected-line notify failed: ") + QString::fromUtf8(error.what()));
  }
}

}  // namespace varrow

/*
 * Holds the far end's current identity and replaces it when a request asserts a new one. Each
 * candidate passes through one check that drops unchanged values and echoes of this end's own
 * number. Updating and notifying are separate steps: updateFrom tells the caller whether there is
 * a change to announce with notifyChanged.
 */
#include "varrow/rtc_session/connected_line_identity.h"

#include "varrow/core/logger.h"
#include "varrow/event_manager/events.h"
#include "varrow/message/incoming_message.h"
#include "varrow/rtc_session/connected_line.h"

namespace varrow {

namespace {

// A missing header and a blank one both give an empty string, so callers test only for that.
std::string trimmedIdentityHeader(const std::optional<std::string>& value) {
  if (!value) return {};
  const auto first = value->find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return value->substr(first, value->find_last_not_of(" \t") - first + 1);
}

std::optional<std::string> identityUserOf(const std::shared_ptr<NameAddrHeader>& header) {
  if (!header || !header->uri()) return std::nullopt;
  return header->uri()->user();
}

}  // namespace

void ConnectedLineIdentity::start(std::shared_ptr<NameAddrHeader> remote,
                                  const std::optional<std::string>& ownAssertedIdentity) {
  // The own user part stays unset if no identity was asserted or it does not parse.
  _remote = std::move(remote);
  _ownAssertedUser = ownAssertedIdentity ? identityUserOf(NameAddrHeader::parse(trimmedIdentityHeader(ownAssertedIdentity)))
                                         : std::nullopt;
}

bool ConnectedLineIdentity::updateFrom(const IncomingRequest& request) {
  const std::string pai = trimmedIdentityHeader(request.getHeader("P-Asserted-Identity"));
  // A P-Asserted-Identity that parses settles the matter, even when it changes nothing;
  // Remote-Party-ID is read only if the first is absent, blank or unparsable.
  if (!pai.empty()) {
    if (auto identity = NameAddrHeader::parse(pai))
      return _apply(identity, QStringLiteral("P-Asserted-Identity"));
  }
  const std::string rpid = trimmedIdentityHeader(request.getHeader("Remote-Party-ID"));
  if (!rpid.empty()) {
    if (auto identity = NameAddrHeader::parse(connected_line::nameAddrBeforePartyParams(rpid)))
      return _apply(identity, QStringLiteral("Remote-Party-ID"));
  }
  return false;
}

bool ConnectedLineIdentity::_apply(const std::shared_ptr<NameAddrHeader>& identity, const QString& source) {
  const std::optional<std::string> user = identityUserOf(identity);
  // Both user and display name must match to count as unchanged, so a new name on the same number
  // is still an update.
  if (_remote && user == identityUserOf(_remote) &&
      identity->display_name() == _remote->display_name())
    return false;
  if (_echoesOwnNumber(user)) {
    logger().d(QStringLiteral("ignoring ") + source + QStringLiteral(": it echoes our own outbound identity"));
    return false;
  }
  _remote = identity;
  logger().d(QStringLiteral("remote identity updated from ") + source);
  return true;
}

bool ConnectedLineIdentity::_echoesOwnNumber(const std::optional<std::string>& user) const {
  // Without an own asserted user nothing counts as an echo.
  return user && _ownAssertedUser && connected_line::echoesOwnNumber(*_ownAssertedUser, *user);
}

void ConnectedLineIdentity::notifyChanged(const std::shared_ptr<IncomingRequest>& request) {
  EventReInvite notice;
  notice.request = request;
  // An exception from a listener is logged and stops here, so it does not reach the code handling
  // the request.
  try {
    _host.emitEvent(notice);
  } catch (const std::exception& error) {
    logger().e(QStringLiteral("connected-line notify failed: ") + QString::fromUtf8(error.what()));
  }
}

}  // namespace varrow

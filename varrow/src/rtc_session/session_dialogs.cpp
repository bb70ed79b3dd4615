/*
 * Files the dialogs of a call by id and promotes one to confirmed. Early answers fill the map; the
 * final answer takes its matching entry out, or makes a new dialog when there is none, and
 * in-dialog requests then go through that one. A dialog that cannot be made fails the session.
 */
#include "varrow/rtc_session/session_dialogs.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/message/incoming_message.h"

#include <utility>

namespace varrow {

bool SessionDialogs::create(const std::shared_ptr<IncomingMessage>& message, DialogType type, bool early) {
  const std::string localTag = (type == DialogType::UAS ? message->to_tag : message->from_tag).value_or("");
  const std::string remoteTag = (type == DialogType::UAS ? message->from_tag : message->to_tag).value_or("");
  // Our own tag goes first and a missing tag counts as empty: Call-ID c1 with From tag a and To
  // tag b gives c1ba as UAS, c1ab as UAC.
  const std::string id = message->call_id + localTag + remoteTag;
  auto found = _earlyDialogs.find(id);

  if (early) {
    if (found != _earlyDialogs.end()) return true;
    try {
      _earlyDialogs[id] = Dialog::create(_host.dialogOwner(), message, type, Dialog::kEarly);
    } catch (const std::exception& error) {
      logger().d(QString::fromUtf8(error.what()));
      _host.fail(Originator::remote, nullptr, 500, QStringLiteral("Internal Error"),
                 QStringLiteral("Can't create Early Dialog"));
      return false;
    }
    return true;
  }

  // Promotion updates and moves the same object; early dialogs with other ids stay in the map
  // until close().
  if (found != _earlyDialogs.end()) {
    found->second->update(*message, type);
    _dialog = found->second;
    _earlyDialogs.erase(found);
    return true;
  }
  try {
    _dialog = Dialog::create(_host.dialogOwner(), message, type, Dialog::kConfirmed);
  } catch (const std::exception& error) {
    logger().d(QString::fromUtf8(error.what()));
    _host.fail(Originator::remote, nullptr, 500, QStringLiteral("Internal Error"),
               QStringLiteral("Can't create Confirmed Dialog"));
    return false;
  }
  return true;
}

std::shared_ptr<OutgoingRequest> SessionDialogs::sendRequest(SipMethod method, DialogRequestOptions options) {
  if (!_dialog) throw InvalidStateError(QStringLiteral("Invalid status: no confirmed dialog"));
  logger().d(QStringLiteral("sendRequest()"));
  return _dialog->sendRequest(method, std::move(options));
}

void SessionDialogs::ended(const std::shared_ptr<Dialog>& dialog) {
  // Compared by identity, so the end of another dialog leaves the confirmed one in place.
  if (_dialog == dialog) _dialog.reset();
}

void SessionDialogs::close(const std::shared_ptr<Dialog>& kept) {
  // A kept dialog is neither terminated nor released here; ended() lets it go later.
  if (_dialog && _dialog != kept) {
    _dialog->terminate();
    _dialog.reset();
  }
  for (auto& [id, early] : _earlyDialogs) early->terminate();
  _earlyDialogs.clear();
}

}  // namespace varrow

/*
 * Holds references to the legs of a consultation, a bridged transfer and a conference, and ends or
 * resumes a leg without letting an exception out. Setting or clearing a slot only changes what is
 * tracked; the call itself goes on until it is terminated.
 */
#include "services/sip/call_book.h"

#include "core/exception/describe_exception.h"
#include "core/utils/app_logger.h"

namespace tolvane {

void CallBook::setConsultation(LaneCallPtr primary, LaneCallPtr secondary) {
  legs_.primary = std::move(primary);
  legs_.secondary = std::move(secondary);
}

void CallBook::clearConsultation() {
  setConsultation(nullptr, nullptr);
}

void CallBook::setBridge(LaneCallPtr primary, LaneCallPtr secondary) {
  legs_.bridgePrimary = std::move(primary);
  legs_.bridgeSecondary = std::move(secondary);
}

void CallBook::pinConferenceAdmin(const LaneCallPtr& call) {
  legs_.conferenceAdmin = call;
  // Leg and id change together, so a null call clears both.
  legs_.conferenceAdminCallId = call ? std::optional<QString>(call->id()) : std::nullopt;
}

// The room stays in the book; it is taken out separately.
void CallBook::forgetConferenceAdmin() {
  legs_.conferenceAdmin.reset();
  legs_.conferenceAdminCallId.reset();
}

bool CallBook::tracksAny() const {
  return legs_.secondary || legs_.primary || legs_.conferenceAdmin || legs_.bridgePrimary || legs_.bridgeSecondary;
}

void CallBook::terminateAll() const {
  for (const LaneCallPtr& leg :
       {legs_.secondary, legs_.primary, legs_.bridgeSecondary, legs_.bridgePrimary, legs_.conferenceAdmin})
    terminateLaneCall(leg);
}

void terminateLaneCall(const LaneCallPtr& call, std::optional<int> statusCode) {
  if (!call || call->isEnded()) return;
  try {
    // Caught per leg, so that `terminateAll` still reaches the remaining legs when one of them
    // throws.
    call->terminate(statusCode);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[CallManager] session.terminate failed"), {.error = describeException(e)});
  }
}

void releaseLocalHoldIfNeeded(const LaneCallPtr& call) {
  if (!call || call->isEnded() || !call->isLocallyHeld()) return;
  try {
    call->changeHold(false, [](bool) {});
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[CallManager] resume failed: ") + describeException(e), {.showStack = false});
  }
}

}  // namespace tolvane

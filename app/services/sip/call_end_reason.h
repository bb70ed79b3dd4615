#pragma once

// Why a call that failed before or after its answer ended, read from the stack's failure text, and the short
// sentence the call screen shows for it.

#include "services/sip/call_enums.h"

#include <QString>

namespace tolvane {

// The first rule that matches the lower-cased text decides: busy, a local cancel, a rejection, any other
// cancel (ours on an outgoing call, theirs on an incoming one), a number that does not exist (a plain end of
// an outgoing call, a failure of an incoming one), else a failure.
CallEndReason classifyFailureReason(const QString& failureText, CallDirection direction);
// Empty for the reasons that need no words (none, normal, failed).
QString endReasonMessage(CallEndReason reason);

}  // namespace tolvane

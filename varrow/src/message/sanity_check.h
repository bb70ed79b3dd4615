#pragma once

// The checks a received message passes before the user agent hands it on. A failed check drops the message;
// some first answer the request with an error response written straight to the transport.

#include "varrow/message/incoming_message.h"

namespace varrow {

// True when the message passes every check that applies to it.
bool sanityCheck(IncomingMessage& message, UserAgentContext* ua, MessageTransport* transport);

}  // namespace varrow

#pragma once

// Turns the text of a received SIP message into a request or a response: the start line and a fixed set of
// headers are parsed at once, every other header is filed raw for parsing on demand.

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "varrow/message/incoming_message.h"

namespace varrow {

// The message, or null when the text is no acceptable SIP message (logged at error level).
std::shared_ptr<IncomingMessage> parseMessage(std::string_view data, UserAgentContext* ua);

namespace message_parser {
// The end of the header line that begins at `start`: the position of its final CRLF (continuation lines
// joined); -2 when `start` begins the empty line that ends the headers; -1 when no CRLF follows.
long getHeader(std::string_view data, std::size_t start);
// Files the header line [start, end) into the message; an error text when it cannot be filed.
std::optional<std::string> parseHeader(IncomingMessage& message, std::string_view data, std::size_t start,
                                       std::size_t end);
// The header of a From (or To, `to`) value that the parser checked as it filed it.
std::shared_ptr<NameAddrHeader> buildFromTo(std::string_view text, bool to);
// The value of one address of a Contact (`contact`) or Record-Route line as the line's parse gives it (a
// name-addr header, or null for an address it keeps no header of); the failure marker when it is none.
Value parseListedAddress(std::string_view raw, bool contact);
}  // namespace message_parser

}  // namespace varrow

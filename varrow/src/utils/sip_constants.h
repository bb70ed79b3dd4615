#pragma once

// The stack's fixed vocabulary: default reason phrases, the grouping of failure codes into causes, and the
// capability values of the Allow and Accept headers.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varrow {

inline constexpr std::string_view kAllowValue = "INVITE,ACK,CANCEL,BYE,UPDATE,MESSAGE,OPTIONS,REFER,INFO,NOTIFY";
inline constexpr std::string_view kAcceptValue = "application/sdp, application/dtmf-relay";
inline constexpr std::string_view kSipFailureCode = "SIP Failure Code";

// The default reason phrase of a status code; nothing for a code without one.
std::optional<std::string_view> reasonPhrase(int statusCode);
// Every (code, phrase) entry, in ascending code order.
const std::vector<std::pair<int, std::string_view>>& reasonPhrases();

struct SipErrorCause {
  std::string_view cause;
  std::vector<int> codes;
};
const std::vector<SipErrorCause>& sipErrorCauses();
// The cause whose codes hold `statusCode`, else "SIP Failure Code".
std::string_view sipErrorCause(int statusCode);

}  // namespace varrow

/*
 * Holds two fixed tables and the lookups over them: one from a SIP status code to its default
 * phrase, the other from a cause text to the failure codes it covers. Each table is built on the
 * first call of its accessor and then lives until the program ends, so the references handed out
 * stay valid. The texts are views of string literals and need no owner.
 */
#include "varrow/utils/sip_constants.h"

#include <algorithm>

namespace varrow {

const std::vector<std::pair<int, std::string_view>>& reasonPhrases() {
  // Keep the codes ascending and without duplicates: reasonPhrase searches this table by halves,
  // and an entry out of order could make it miss codes that are present.
  static const std::vector<std::pair<int, std::string_view>> table = {
      {100, "Trying"},
      {180, "Ringing"},
      {181, "Call Is Being Forwarded"},
      {182, "Queued"},
      {183, "Session Progress"},
      {199, "Early Dialog Terminated"},
      {200, "OK"},
      {202, "Accepted"},
      {204, "No Notification"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Moved Temporarily"},
      {305, "Use Proxy"},
      {380, "Alternative Service"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {410, "Gone"},
      {412, "Conditional Request Failed"},
      {413, "Request Entity Too Large"},
      {414, "Request-URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Unsupported URI Scheme"},
      {417, "Unknown Resource-Priority"},
      {420, "Bad Extension"},
      {421, "Extension Required"},
      {422, "Session Interval Too Small"},
      {423, "Interval Too Brief"},
      {424, "Bad Location Information"},
      {428, "Use Identity Header"},
      {429, "Provide Referrer Identity"},
      {430, "Flow Failed"},
      {433, "Anonymity Disallowed"},
      {436, "Bad Identity-Info"},
      {437, "Unsupported Certificate"},
      {438, "Invalid Identity Header"},
      {439, "First Hop Lacks Outbound Support"},
      {440, "Max-Breadth Exceeded"},
      {469, "Bad Info Package"},
      {470, "Consent Needed"},
      {478, "Unresolvable Destination"},
      {480, "Temporarily Unavailable"},
      {481, "Call/Transaction Does Not Exist"},
      {482, "Loop Detected"},
      {483, "Too Many Hops"},
      {484, "Address Incomplete"},
      {485, "Ambiguous"},
      {486, "Busy Here"},
      {487, "Request Terminated"},
      {488, "Not Acceptable Here"},
      {489, "Bad Event"},
      {491, "Request Pending"},
      {493, "Undecipherable"},
      {494, "Security Agreement Required"},
      {500, "Varrow Internal Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Server Time-out"},
      {505, "Version Not Supported"},
      {513, "Message Too Large"},
      {580, "Precondition Failure"},
      {600, "Busy Everywhere"},
      {603, "Decline"},
      {604, "Does Not Exist Anywhere"},
      {606, "Not Acceptable"},
  };
  return table;
}

std::optional<std::string_view> reasonPhrase(int statusCode) {
  const auto& table = reasonPhrases();
  // Finds the first entry whose code is not below the one asked for, which need not be an exact
  // match.
  auto it = std::lower_bound(table.begin(), table.end(), statusCode,
                             [](const auto& entry, int code) { return entry.first < code; });
  // Both tests are needed: 411 stops at the entry for 412 and is refused by the comparison, while
  // 700 runs past the last entry, where there is nothing to read.
  if (it == table.end() || it->first != statusCode) return std::nullopt;
  return it->second;
}

const std::vector<SipErrorCause>& sipErrorCauses() {
  // Each code stands in one group only, so the order of the groups does not affect the result.
  // Were a code listed twice, the earlier group would win.
  static const std::vector<SipErrorCause> causes = {
      {"Redirected", {300, 301, 302, 305, 380}},
      {"Busy", {486, 600}},
      {"Rejected", {403, 603}},
      {"Not Found", {404, 604}},
      {"Unavailable", {480, 410, 408, 430}},
      {"Address Incomplete", {484, 424}},
      {"Incompatible SDP", {488, 606}},
      {"Authentication Error", {401, 407}},
  };
  return causes;
}

std::string_view sipErrorCause(int statusCode) {
  // A plain scan is enough for so few codes, and the codes inside a group need no order. For
  // example, 486 is found in the second group and gives "Busy".
  for (const SipErrorCause& c : sipErrorCauses())
    if (std::find(c.codes.begin(), c.codes.end(), statusCode) != c.codes.end()) return c.cause;
  // Codes in no group end here, even those with a reason phrase, such as 500.
  return kSipFailureCode;
}

}  // namespace varrow

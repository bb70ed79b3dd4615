/*
 * Runs a received message through a chain of yes-or-no checks that stops at the first failure. The
 * header check comes first, for the later checks and the replies read those fields. A message
 * without a status code is then treated as a request, whose later failures are answered with 416,
 * 482 or 400, except that a request whose branch already has a server transaction is dropped in
 * silence. A response is never answered, only logged and dropped. The checks share one `Run` and
 * leave the message itself unchanged.
 */
#include "varrow/message/sanity_check.h"

#include <QString>

#include "varrow/core/logger.h"
#include "varrow/utils/sip_constants.h"
#include "varrow/utils/sip_utils.h"
#include "varrow/utils/text_utils.h"

namespace varrow {
namespace {

struct Run {
  IncomingMessage& message;
  UserAgentContext* ua;
  MessageTransport* transport;
};

// Falls back on the CSeq text when the method has no enum value: "7 FOO" is cut after the blank
// and gives "FOO". Without a blank the result is empty.
std::string methodName(const IncomingMessage& m) {
  if (m.method) return std::string(SipMethodHelper::getName(*m.method));
  const std::string raw = m.getHeader("CSeq").value_or("");
  const auto space = raw.find_first_of(" \t");
  if (space == std::string::npos) return {};
  const auto start = raw.find_first_not_of(" \t\r\n", space);
  return start == std::string::npos ? std::string() : raw.substr(start);
}

// The check's own reply: written to the transport that delivered the request, outside any transaction.
void reply(const Run& run, int code) {
  const IncomingMessage& m = run.message;
  std::string r = "SIP/2.0 " + std::to_string(code) + " " + std::string(reasonPhrase(code).value_or("")) + "\r\n";
  for (const std::string& via : m.getHeaders("Via")) r += "Via: " + via + "\r\n";
  std::string to = m.getHeader("To").value_or("");
  // A request outside a dialog has no To tag, so the reply supplies one; an existing tag is echoed
  // as it came.
  if (!m.to_tag) to += ";tag=" + newTag();
  r += "To: " + to + "\r\n";
  r += "From: " + m.getHeader("From").value_or("") + "\r\n";
  r += "Call-ID: " + m.call_id + "\r\n";
  r += "CSeq: " + std::to_string(m.cseq) + " " + methodName(m) + "\r\n";
  r += "\r\n";
  if (run.transport) run.transport->send(r);
}

// Text that is not entirely a number, such as "12abc", or that overflows counts as 0, which no
// body can fall short of.
long long contentLengthValue(const IncomingMessage& m) {
  const std::string raw = m.getHeader("Content-Length").value_or("0");
  try {
    std::size_t used = 0;
    const long long v = std::stoll(raw, &used);
    return used == raw.size() ? v : 0;
  } catch (...) {
    return 0;
  }
}

bool minimumHeaders(const Run& run) {
  for (const char* name : {"from", "to", "call_id", "cseq", "via"}) {
    if (!run.message.hasHeader(name)) {
      logger().d(QStringLiteral("missing mandatory header field : %1, dropping the response").arg(QLatin1String(name)));
      return false;
    }
  }
  return true;
}

bool rfc3261_8_2_2_1(const Run& run) {
  // A missing To object is refused with the same 416 as a scheme other than "sip".
  if (run.message.to && run.message.to->uri()->scheme() == "sip") return true;
  reply(run, 416);
  return false;
}

bool rfc3261_16_3_4(const Run& run) {
  const IncomingMessage& m = run.message;
  if (m.to_tag || !run.ua) return true;
  const std::string prefix = run.ua->callIdPrefix();
  // Spots a request this user agent sent itself, since its own Call-IDs start with the prefix.
  // With a prefix under five characters the compared pieces differ in length and never match.
  if (m.call_id.size() >= 5 && !prefix.empty() && m.call_id.compare(0, 5, prefix, 0, 5) == 0) {
    reply(run, 482);
    return false;
  }
  return true;
}

bool rfc3261_18_3_request(const Run& run) {
  // Only a body that is too short fails: 8 against a Content-Length of 10 gives 400, while 12
  // passes. The signed cast keeps a negative header value below every length.
  if (static_cast<long long>(str_utf8_length(run.message.body)) < contentLengthValue(run.message)) {
    reply(run, 400);
    return false;
  }
  return true;
}

bool rfc3261_8_2_2_2(const Run& run) {
  const IncomingMessage& m = run.message;
  if (m.to_tag || !run.ua) return true;
  const bool invite = m.method == SipMethod::INVITE;
  // The branch belongs to a transaction that already exists, so this is a repeat for that
  // transaction to deal with and gets no reply here.
  if (m.via_branch && run.ua->hasServerTransaction(invite, *m.via_branch)) return false;
  bool merged = false;
  for (const auto& other : run.ua->serverTransactionRequests(invite)) {
    // The same From tag, Call-ID and CSeq under another branch mean that one request arrived by
    // two paths.
    if (other && other->from_tag == m.from_tag && other->call_id == m.call_id && other->cseq == m.cseq) {
      reply(run, 482);
      merged = true;
    }
  }
  return !merged;
}

bool rfc3261_8_1_3_3(const Run& run) {
  if (run.message.getHeaders("Via").size() > 1) {
    logger().d(QStringLiteral("more than one Via header field present in the response, dropping the response"));
    return false;
  }
  return true;
}

bool rfc3261_18_3_response(const Run& run) {
  if (static_cast<long long>(str_utf8_length(run.message.body)) < contentLengthValue(run.message)) {
    logger().d(QStringLiteral(
        "message body length is lower than the value in Content-Length header field, dropping the response"));
    return false;
  }
  return true;
}

}  // namespace

bool sanityCheck(IncomingMessage& message, UserAgentContext* ua, MessageTransport* transport) {
  const Run run{message, ua, transport};
  if (!minimumHeaders(run)) return false;
  if (!message.status_code) {
    return rfc3261_8_2_2_1(run) && rfc3261_16_3_4(run) && rfc3261_18_3_request(run) && rfc3261_8_2_2_2(run);
  }
  return rfc3261_8_1_3_3(run) && rfc3261_18_3_response(run);
}

}  // namespace varrow

/*
 * Keeps a request's headers in two places, a keyed map and a list of ready-made extra lines, and
 * renders both as the wire text. Lookups ask the map first and fall back on the extra lines, and
 * setting a header deletes the extra lines of that name so it does not go out twice. The
 * constructor fills the map through the same setter. Copies keep the tags, Call-ID and CSeq of
 * their source, so code that sends a copy as a new request has to raise CSeq itself, in the member
 * and in the header text.
 */
#include "varrow/message/outgoing_request.h"

#include <QString>

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/utils/sip_constants.h"
#include "varrow/utils/sip_utils.h"
#include "varrow/utils/text_utils.h"

namespace varrow {
namespace {

// Strips spaces and tabs only; blank text gives an empty view. The result points into the caller's
// text and must not outlive it.
std::string_view trim(std::string_view s) {
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  const auto b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// The value of an extra header line named `name` (any case, white space allowed before the name and the
// colon), or nothing when the line is of another header.
std::optional<std::string> extraLineValue(std::string_view line, std::string_view name) {
  // Only the first colon splits the line: "X-Time : 10:30" asked for as "x-time" gives "10:30". A
  // line with nothing after the colon gives an empty string, which still counts as present.
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  if (toLowerAscii(trim(line.substr(0, colon))) != toLowerAscii(name)) return std::nullopt;
  return std::string(trim(line.substr(colon + 1)));
}

}  // namespace

OutgoingRequest::OutgoingRequest(SipMethod method_, std::shared_ptr<URI> ruri_, UserAgentContext* ua_,
                                 const OutgoingRequestParams& params, const std::vector<std::string>& extra,
                                 std::optional<std::string> body_)
    : method(method_), ruri(std::move(ruri_)), ua(ua_), extraHeaders(extra), body(std::move(body_)) {
  if (!ruri) throw TypeError(QStringLiteral("OutgoingRequest: ctor parameters invalid!"));
  // Extra lines are written out nearly verbatim, so a line break inside one would start a second
  // header or end the header section early.
  for (const std::string& line : extraHeaders)
    if (hasLineBreak(line)) throw TypeError(QStringLiteral("Invalid extra header: ") + QString::fromStdString(line));

  // From here on each setHeader call also removes a matching extra line, so an extra "Via", "To"
  // or "Call-ID" from the caller gives way to the value set here.
  if (params.route_set) setHeader("route", *params.route_set);
  setHeader("via", std::string());
  setHeader("max-forwards", std::string("69"));

  ValueMap toParams;
  if (params.to_tag) toParams.set("tag", Value(*params.to_tag));
  to = std::make_shared<NameAddrHeader>(params.to_uri ? params.to_uri : ruri, params.to_display_name, &toParams);
  setHeader("to", to->toString());

  ValueMap fromParams;
  fromParams.set("tag", Value(params.from_tag ? *params.from_tag : newTag()));
  std::optional<std::string> fromDisplay = params.from_display_name;
  if (!fromDisplay && ua) fromDisplay = ua->configuredDisplayName();
  // `ua` may be null; the display name, the Call-ID prefix and the User-Agent text then simply
  // stay empty.
  std::shared_ptr<URI> fromUri = params.from_uri ? params.from_uri : (ua ? ua->configuredUri() : nullptr);
  from = std::make_shared<NameAddrHeader>(fromUri, fromDisplay, &fromParams);
  setHeader("from", from->toString());

  // The prefix lets the sanity check recognise a request of this user agent that comes back to it,
  // by the first five characters of its Call-ID.
  call_id = params.call_id ? *params.call_id : (ua ? ua->callIdPrefix() : std::string()) + createRandomToken(15);
  setHeader("call-id", call_id);

  // A random draw of 0.1234 starts the sequence at 1234.
  cseq = params.cseq ? *params.cseq : static_cast<std::int64_t>(mathRandomDouble() * 10000);
  setHeader("cseq", std::to_string(cseq) + " " + std::string(SipMethodHelper::getName(method)));
}

void OutgoingRequest::setHeader(std::string_view name, std::vector<std::string> values) {
  // No header line that goes out may carry a line break.
  for (const std::string& v : values)
    if (hasLineBreak(v)) throw TypeError(QStringLiteral("Invalid header value: ") + QString::fromStdString(v));
  // Runs after all values have been checked, so a call that throws leaves both the map and the
  // extra lines as they were.
  std::erase_if(extraHeaders, [&](const std::string& line) { return extraLineValue(line, name).has_value(); });
  headers.set(headerize(name), std::move(values));
}

std::optional<std::string> OutgoingRequest::getHeader(std::string_view name) const {
  if (const auto* values = headers.find(headerize(name))) {
    // A name set with an empty list is present but has no value: hasHeader says true, toString
    // writes no line, and the extra lines are not consulted.
    if (values->empty()) return std::nullopt;
    return values->front();
  }
  for (const std::string& line : extraHeaders)
    if (auto v = extraLineValue(line, name)) return v;
  return std::nullopt;
}

std::vector<std::string> OutgoingRequest::getHeaders(std::string_view name) const {
  if (const auto* values = headers.find(headerize(name))) return *values;
  std::vector<std::string> out;
  for (const std::string& line : extraHeaders)
    if (auto v = extraLineValue(line, name)) out.push_back(*v);
  return out;
}

bool OutgoingRequest::hasHeader(std::string_view name) const {
  if (headers.contains(headerize(name))) return true;
  for (const std::string& line : extraHeaders)
    if (extraLineValue(line, name)) return true;
  return false;
}

// Overwrites the fresh tag, Call-ID and CSeq the copy's constructor generated. `to` and `from`
// stay shared objects, and `transaction` is not carried over.
void OutgoingRequest::copyInto(OutgoingRequest& copy) const {
  for (const auto& [name, values] : headers) copy.headers.set(name, values);
  copy.body = body;
  copy.extraHeaders = extraHeaders;
  copy.to = to;
  copy.from = from;
  copy.call_id = call_id;
  copy.cseq = cseq;
}

std::shared_ptr<OutgoingRequest> OutgoingRequest::clone() const {
  auto copy = std::make_shared<OutgoingRequest>(method, ruri, ua);
  copyInto(*copy);
  return copy;
}

// Overridden so that a copy made through the base pointer is still an INVITE that can be
// cancelled; it also keeps the link to the running transaction.
std::shared_ptr<OutgoingRequest> InitialOutgoingInviteRequest::clone() const {
  auto copy = std::make_shared<InitialOutgoingInviteRequest>(ruri, ua);
  copyInto(*copy);
  copy->transaction = transaction;
  return copy;
}

void InitialOutgoingInviteRequest::cancel(std::optional<std::string> reason) {
  if (auto running = transaction.lock()) running->cancel(std::move(reason));
}

std::string OutgoingRequest::toString() const {
  std::string m = std::string(SipMethodHelper::getName(method)) + " " + ruri->toString() + " SIP/2.0\r\n";
  for (const auto& [name, values] : headers)
    for (const std::string& v : values) m += name + ": " + v + "\r\n";
  for (const std::string& line : extraHeaders) m += std::string(trim(line)) + "\r\n";

  std::vector<std::string> supported;
  switch (method) {
    case SipMethod::REGISTER:
      supported = {"path", "gruu"};
      break;
    case SipMethod::INVITE:
      supported.push_back("timer");
      if (ua && ua->contactHasGruu()) supported.push_back("gruu");
      supported.push_back("ice");
      supported.push_back("replaces");
      break;
    case SipMethod::UPDATE:
      supported = {"timer", "ice"};
      break;
    default:
      break;
  }
  // Goes out for all methods: an INVITE without a GRUU contact lists
  // "timer,ice,replaces,outbound", an OPTIONS just "outbound".
  supported.push_back("outbound");
  std::string joined;
  for (const std::string& s : supported) joined += (joined.empty() ? "" : ",") + s;
  m += "Allow: " + std::string(kAllowValue) + "\r\n";
  m += "Supported: " + joined + "\r\n";
  m += "User-Agent: " + (ua ? ua->userAgentName() : std::string()) + "\r\n";
  if (body) {
    logger().d(QStringLiteral("Outgoing Message: ") + QString::fromStdString(SipMethodHelper::toText(method)) +
               QStringLiteral(" body: ") + QString::fromStdString(*body));
    m += "Content-Length: " + std::to_string(str_utf8_length(*body)) + "\r\n\r\n" + *body;
  } else {
    m += "Content-Length: 0\r\n\r\n";
  }
  return m;
}

}  // namespace varrow

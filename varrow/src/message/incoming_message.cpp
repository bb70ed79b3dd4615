/*
 * Stores a received message's headers by canonical name, parses them on demand and builds the
 * replies to requests. Header texts and lists sit on the message's own storage, and parsed values
 * are cached in their entries, so a lookup can change the message. Replies are assembled as text
 * from the stored headers, then go either through the server transaction or straight to the
 * transport.
 */
#include "varrow/message/incoming_message.h"

#include <QString>
#include <cstring>
#include <mutex>

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/grammar_parser/start_rules.h"
#include "varrow/message/grammar.h"
#include "varrow/message/message_parser.h"
#include "varrow/utils/sip_constants.h"
#include "varrow/utils/sip_utils.h"
#include "varrow/utils/text_utils.h"

namespace varrow {

void LazyNameAddr::build() const {
  // Contended only where two threads read the same header first, at once: one lock for all of them.
  static std::mutex building;
  const std::lock_guard<std::mutex> lock(building);
  // A thread that waited for the lock finds the header already built here and leaves it alone.
  // Relaxed order is enough, because the mutex already orders this read after the other thread's
  // write.
  if (_built.load(std::memory_order_relaxed)) return;
  _header = message_parser::buildFromTo(_text, _to);
  // Set last, with release order: a reader that sees true through the acquire load in `value()`
  // also sees the finished `_header`.
  _built.store(true, std::memory_order_release);
}

std::string_view IncomingMessage::keepText(std::string_view text) {
  if (text.empty()) return {};
  // Alignment 1 suffices for characters. The copy has no terminator, so use it only with its
  // length.
  char* copy = static_cast<char*>(_headerStorage.allocate(text.size(), 1));
  std::memcpy(copy, text.data(), text.size());
  return {copy, text.size()};
}

void IncomingMessage::addHeader(std::string_view name, std::string_view value) {
  addHeaderEntry(name, HeaderEntry{keepText(value), std::nullopt});
}

void IncomingMessage::addHeaderEntry(std::string_view name, HeaderEntry entry) {
  // Declared outside the lookup because `key` may view it. For the same reason a new name goes
  // through `keepText` before it becomes a map key.
  std::string buffer;
  const std::string_view key = headerizedView(name, buffer);
  if (auto* list = headers.find(key))
    list->push_back(std::move(entry));
  else
    headers.append(keepText(key), newHeaderList()).push_back(std::move(entry));
}

void IncomingMessage::setHeader(std::string_view name, std::string_view value) {
  std::string buffer;
  const std::string_view key = headerizedView(name, buffer);
  HeaderEntries* entries = headers.find(key);
  if (entries)
    *entries = newHeaderList();
  else
    entries = &headers.append(keepText(key), newHeaderList());
  entries->push_back(HeaderEntry{keepText(value), std::nullopt});
}

std::optional<std::string> IncomingMessage::getHeader(std::string_view name) const {
  std::string buffer;
  const auto* list = headers.find(headerizedView(name, buffer));
  // A list can be present yet empty, after `parseHeader` has removed its last unparsable entry.
  if (!list || list->empty()) return std::nullopt;
  return std::string(list->front().raw);
}

std::vector<std::string> IncomingMessage::getHeaders(std::string_view name) const {
  std::vector<std::string> out;
  std::string buffer;
  if (const auto* list = headers.find(headerizedView(name, buffer)))
    for (const HeaderEntry& e : *list) out.emplace_back(e.raw);
  return out;
}

// Looks for the name only, so a header whose list has been emptied still counts as present, while
// `getHeader` returns nothing for it.
bool IncomingMessage::hasHeader(std::string_view name) const {
  std::string buffer;
  return headers.contains(headerizedView(name, buffer));
}

// Tries the cached value first, then the header already held by `from` or `to`, and only then a
// parse. Not const, because it fills the cache and may erase an entry.
std::optional<Value> IncomingMessage::parseHeader(std::string_view name, std::size_t idx) {
  const std::string key = headerize(name);
  auto* list = headers.find(key);
  if (!list) {
    logger().d(QStringLiteral("header \"%1\" not present").arg(QString::fromStdString(key)));
    return std::nullopt;
  }
  if (idx >= list->size()) {
    logger().d(QStringLiteral("not so many \"%1\" headers present").arg(QString::fromStdString(key)));
    return std::nullopt;
  }
  HeaderEntry& entry = (*list)[idx];
  if (entry.parsed) return entry.parsed;
  // The From and To that the message reads give the header it holds, built once.
  const LazyNameAddr* address = key == "From" ? &from : key == "To" ? &to : nullptr;
  // Compares address and length, not characters: only the very entry that `from` or `to` was made
  // from may share its header. A second From line with the same text lies elsewhere in `data` and
  // is parsed by itself.
  if (address && !entry.raw.empty() && entry.raw.data() == address->text().data() &&
      entry.raw.size() == address->text().size() && address->value()) {
    entry.parsed = Value(address->value());
    return entry.parsed;
  }
  Value value;
  if (entry.listed) {
    value = message_parser::parseListedAddress(entry.raw, key == "Contact");
  } else {
    // Works on a copy, since `key` keeps its hyphens for the log line below.
    std::string rule = key;
    for (char& c : rule)
      if (c == '-') c = '_';
    // A header the grammar has no rule for is simply not parsed.
    if (!findStartRule(rule)) return std::nullopt;
    value = Grammar::parse(entry.raw, rule);
  }
  if (value.isFailureMarker()) {
    logger().d(QStringLiteral("error parsing \"%1\" header field with value \"%2\"")
                   .arg(QString::fromStdString(key), QString::fromStdString(escapeControlCharacters(entry.raw))));
    // Erased after logging, because `entry` refers into this list. Later entries move down: if
    // index 0 of two fails, the next call with index 0 reads the former second value, so a loop
    // must not advance after a failure.
    list->erase(list->begin() + static_cast<std::ptrdiff_t>(idx));
    return std::nullopt;
  }
  entry.parsed = value;
  return value;
}

namespace {

// For a CSeq of "42 FOO" the first blank is at 2 and the name starts at 3, giving "FOO". Without a
// blank or a name the result is empty.
std::string cseqMethodName(const IncomingMessage& m) {
  if (m.method) return std::string(SipMethodHelper::getName(*m.method));
  // A method the stack does not know: the one the request's CSeq names.
  const std::string raw = m.getHeader("CSeq").value_or("");
  const auto space = raw.find_first_of(" \t");
  if (space == std::string::npos) return {};
  const auto start = raw.find_first_not_of(" \t\r\n", space);
  return start == std::string::npos ? std::string() : raw.substr(start);
}

}  // namespace

std::string IncomingRequest::buildReply(int code, std::optional<std::string> reason,
                                        const std::vector<std::string>& extraHeaders,
                                        const std::optional<std::string>& body) {
  // All arguments are checked before any text is built, so a throw leaves the request unchanged.
  if (code < 100 || code > 699) throw TypeError(QStringLiteral("Invalid status_code: %1").arg(code));
  if (reason && hasLineBreak(*reason))
    throw TypeError(QStringLiteral("Invalid reason_phrase: ") + QString::fromStdString(*reason));
  // No header line that goes out may carry a line break.
  for (const std::string& line : extraHeaders)
    if (hasLineBreak(line)) throw TypeError(QStringLiteral("Invalid extra header: ") + QString::fromStdString(line));
  const std::string phrase = reason ? *reason : std::string(reasonPhrase(code).value_or(""));

  std::string r = "SIP/2.0 " + std::to_string(code) + " " + phrase + "\r\n";
  // Route lines are copied for INVITE codes 101 to 200 only: 180 and 200 carry them, 100 and 486
  // do not.
  if (method == SipMethod::INVITE && code > 100 && code <= 200)
    for (const std::string& rr : getHeaders("Record-Route")) r += "Record-Route: " + rr + "\r\n";
  for (const std::string& via : getHeaders("Via")) r += "Via: " + via + "\r\n";
  // Read before `s("To")` runs, which would remove the entry if it failed to parse.
  std::string toValue = getHeader("To").value_or("");
  // A request without a To tag gets a new one, except in a 100, which goes out untagged. The new
  // tag is written to the text only; `to_tag` stays unset.
  if (!to_tag && code > 100) {
    toValue += ";tag=" + newTag();
  } else if (to_tag) {
    const auto parsedTo = s("To");
    const bool hasTag = parsedTo && parsedTo->kind() == Value::Kind::NameAddr && parsedTo->nameAddr()->hasParam("tag");
    // Covers a `to_tag` set on the request after it was received: the stored To line lacks it, so
    // it is appended. A line that already has a tag is left as it is.
    if (!hasTag) toValue += ";tag=" + *to_tag;
  }
  r += "To: " + toValue + "\r\n";
  r += "From: " + getHeader("From").value_or("") + "\r\n";
  r += "Call-ID: " + call_id + "\r\n";
  r += "CSeq: " + std::to_string(cseq) + " " + cseqMethodName(*this) + "\r\n";
  for (const std::string& line : extraHeaders) {
    // Trims blanks at both ends. A line of blanks only is skipped, since an empty line would end
    // the header section early.
    const auto a = line.find_first_not_of(" \t"), b = line.find_last_not_of(" \t");
    if (a != std::string::npos) r += line.substr(a, b - a + 1) + "\r\n";
  }
  std::vector<std::string> supported;
  if (method == SipMethod::INVITE) {
    supported.push_back("timer");
    if (ua && ua->contactHasGruu()) supported.push_back("gruu");
    supported.push_back("ice");
    supported.push_back("replaces");
  } else if (method == SipMethod::UPDATE) {
    supported.push_back("timer");
    if (body) supported.push_back("ice");
    supported.push_back("replaces");
  }
  // Added for every method, so the list is never empty. An INVITE without GRUU gives
  // "timer,ice,replaces,outbound", an UPDATE without a body "timer,replaces,outbound", and a BYE
  // just "outbound".
  supported.push_back("outbound");
  if (method == SipMethod::OPTIONS) {
    r += "Allow: " + std::string(kAllowValue) + "\r\n";
    r += "Accept: " + std::string(kAcceptValue) + "\r\n";
  } else if (code == 405) {
    r += "Allow: " + std::string(kAllowValue) + "\r\n";
  } else if (code == 415) {
    r += "Accept: " + std::string(kAcceptValue) + "\r\n";
  }
  std::string joined;
  for (const std::string& s : supported) joined += (joined.empty() ? "" : ",") + s;
  r += "Supported: " + joined + "\r\n";
  if (body) {
    r += "Content-Type: application/sdp\r\n";
    r += "Content-Length: " + std::to_string(str_utf8_length(*body)) + "\r\n\r\n" + *body;
  } else {
    r += "Content-Length: 0\r\n\r\n";
  }
  return r;
}

void IncomingRequest::reply(int code, std::optional<std::string> reason, const std::vector<std::string>& extraHeaders,
                            std::optional<std::string> body, std::function<void()> onSuccess,
                            std::function<void()> onFailure) {
  // Built before the transaction is looked at, so invalid arguments throw even when the response
  // would be dropped; neither callback runs then.
  const std::string text = buildReply(code, std::move(reason), extraHeaders, body);
  auto response = std::make_shared<IncomingMessage>();
  // Only the text is filled in; the header map and parsed fields of this message stay empty.
  response->data = text;
  if (!server_transaction) {
    logger().w(QStringLiteral("reply() | no server transaction for the request, response dropped"));
    // Called synchronously, before `reply` returns.
    if (onFailure) onFailure();
    return;
  }
  server_transaction->receiveResponse(code, response, std::move(onSuccess), std::move(onFailure));
}

// Follows the same To tag rules as `buildReply`, but writes no Record-Route, Supported, extra
// headers or body.
void IncomingRequest::reply_sl(int code) {
  if (code < 100 || code > 699) throw TypeError(QStringLiteral("Invalid status_code: %1").arg(code));
  std::string r = "SIP/2.0 " + std::to_string(code) + " " + std::string(reasonPhrase(code).value_or("")) + "\r\n";
  for (const std::string& via : getHeaders("Via")) r += "Via: " + via + "\r\n";
  std::string toValue = getHeader("To").value_or("");
  if (!to_tag && code > 100) {
    toValue += ";tag=" + newTag();
  } else if (to_tag) {
    const auto parsedTo = s("To");
    const bool hasTag = parsedTo && parsedTo->kind() == Value::Kind::NameAddr && parsedTo->nameAddr()->hasParam("tag");
    if (!hasTag) toValue += ";tag=" + *to_tag;
  }
  r += "To: " + toValue + "\r\n";
  r += "From: " + getHeader("From").value_or("") + "\r\n";
  r += "Call-ID: " + call_id + "\r\n";
  r += "CSeq: " + std::to_string(cseq) + " " + cseqMethodName(*this) + "\r\n";
  r += "Content-Length: 0\r\n\r\n";
  // Without a transport the text is discarded silently; the caller gets no sign of it.
  if (transport) transport->send(r);
}

}  // namespace varrow

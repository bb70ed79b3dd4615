#include "varrow/message/message_parser.h"

#include <QString>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "varrow/core/logger.h"
#include "varrow/grammar_parser/block_pool.h"
#include "varrow/grammar_parser/char_set.h"
#include "varrow/grammar_parser/grammar_parser.h"
#include "varrow/grammar_parser/start_rules.h"
#include "varrow/message/grammar.h"
#include "varrow/utils/text_utils.h"

namespace varrow {
namespace {

// Most bytes are above the space: one comparison tells them apart.
bool blank(char c) { return c <= ' ' && (c == ' ' || c == '\t' || c == '\r' || c == '\n'); }

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// A decimal integer with an optional sign; 0 when the text is no number. Filed values are trimmed already.
long long decimalOrZero(std::string_view s) {
  long long v = 0;
  const char* begin = s.data();
  if (!s.empty() && s[0] == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

// The start rule of that name; the names used here are all in the table.
const StartRule& startRule(std::string_view name) {
  return *findStartRule(name);
}

// The tag of a From or To header. Parameter names are kept in lower case, so "tag" is looked up as it is.
std::optional<std::string> tagOf(const NameAddrHeader& header) {
  const std::optional<std::string>* tag = header.params().find("tag");
  return tag ? *tag : std::nullopt;
}

// The headers parsed as soon as they are read.
enum Eager : int {
  kVia, kFrom, kTo, kRecordRoute, kCallId, kContact, kContentLength, kContentType, kCSeq, kMaxForwards,
  kWwwAuthenticate, kProxyAuthenticate, kSessionExpires, kReferTo, kReplaces, kEvent, kEagerCount,
  kNotEager = -1
};

// How each eager header is named and read: its name in lower case and in canonical form, its start rule, the
// kind its value must have (null: any but the failure marker), whether a later line adds to the earlier
// ones rather than replacing them, and whether its entry keeps the parsed value. Of Via, Call-ID,
// Content-Type and CSeq the stack reads only the fields the message takes (or the raw text): their values
// are checked as they are filed and parsed again only when asked for (`parseHeader`), so that filing them
// builds no record, text or map that nobody reads. From and To are checked the same way and give the
// message their tags at once, their headers when first read (`LazyNameAddr`); the addresses of Contact and
// Record-Route lines are checked and filed one by one, each parsed when asked for.
struct EagerHeader {
  std::string_view lower;
  std::string_view canonical;
  std::string_view rule;
  Value::Kind kind;
  bool add;
  bool keep;
};
using K = Value::Kind;
constexpr EagerHeader kEagerHeaders[kEagerCount] = {
    {"via", "Via", "Via", K::Data, true, false},
    {"from", "From", "From", K::NameAddr, false, false},
    {"to", "To", "To", K::NameAddr, false, false},
    {"record-route", "Record-Route", "Record_Route", K::Null, true, false},
    {"call-id", "Call-ID", "Call_ID", K::Null, false, false},
    {"contact", "Contact", "Contact", K::Null, true, false},
    {"content-length", "Content-Length", "Content_Length", K::Null, false, true},
    {"content-type", "Content-Type", "Content_Type", K::Null, false, false},
    {"cseq", "CSeq", "CSeq", K::Data, false, false},
    {"max-forwards", "Max-Forwards", "Max_Forwards", K::Null, false, true},
    {"www-authenticate", "WWW-Authenticate", "WWW_Authenticate", K::Null, false, true},
    {"proxy-authenticate", "Proxy-Authenticate", "Proxy_Authenticate", K::Null, false, true},
    {"session-expires", "Session-Expires", "Session_Expires", K::Data, false, true},
    {"refer-to", "Refer-To", "Refer_To", K::NameAddr, false, true},
    {"replaces", "Replaces", "Replaces", K::Data, false, true},
    {"event", "Event", "Event", K::Data, false, true},
};

// The start rule of each eager header, looked up once.
const StartRule& eagerRule(Eager e) {
  static const auto rules = [] {
    std::array<const StartRule*, kEagerCount> out{};
    for (int i = 0; i < kEagerCount; ++i) out[i] = &startRule(kEagerHeaders[i].rule);
    return out;
  }();
  return *rules[e];
}

// Whether the `W`-sized words at `written` and `lower` (lower-case letters and "-") are equal without regard
// to the case of the letters. Only letters have the 0x40 bit in `lower`; shifted down it is the bit that
// tells their two cases apart, which is then set in `written` at those places only.
template <class W>
bool sameWord(const char* written, const char* lower) {
  W a, b;
  std::memcpy(&a, written, sizeof a);
  std::memcpy(&b, lower, sizeof b);
  constexpr W kLetterBits = static_cast<W>(0x4040404040404040ull);
  return static_cast<W>(a | ((b & kLetterBits) >> 1)) == b;
}

template <class W>
bool sameWords(const char* written, std::string_view lower) {
  const std::size_t n = lower.size();
  for (std::size_t i = 0; i + sizeof(W) < n; i += sizeof(W))
    if (!sameWord<W>(written + i, lower.data() + i)) return false;
  return sameWord<W>(written + n - sizeof(W), lower.data() + n - sizeof(W));  // the last word may overlap
}

// Whether the `lower.size()` bytes at `written` spell `lower` (at least two bytes of lower-case letters and
// "-"), letters in either case.
bool sameLettersAt(const char* written, std::string_view lower) {
  if (lower.size() >= 8) return sameWords<std::uint64_t>(written, lower);
  if (lower.size() >= 4) return sameWords<std::uint32_t>(written, lower);
  return sameWords<std::uint16_t>(written, lower);
}

// Which eager header a name as written is, in any case, compact forms included. Names are told apart by
// length and first letter, so that a line costs one comparison rather than one per eager header.
Eager eagerHeader(std::string_view written) {
  if (written.empty()) return kNotEager;
  if (written.size() == 1) {
    switch (written[0] | 0x20) {
      case 'v': return kVia;
      case 'f': return kFrom;
      case 't': return kTo;
      case 'i': return kCallId;
      case 'm': return kContact;
      case 'l': return kContentLength;
      case 'c': return kContentType;
      case 'x': return kSessionExpires;
      case 'r': return kReferTo;
      case 'o': return kEvent;
      default: return kNotEager;
    }
  }
  // The one eager header a name of this length and first letter can be; then one comparison.
  const char first = static_cast<char>(written[0] | 0x20);
  Eager candidate;
  switch (written.size()) {
    case 2: candidate = kTo; break;
    case 3: candidate = kVia; break;
    case 4: candidate = first == 'f' ? kFrom : kCSeq; break;
    case 5: candidate = kEvent; break;
    case 7: candidate = first == 'c' && (written[1] | 0x20) == 'a' ? kCallId : kContact; break;
    case 8: candidate = first == 'r' && (written[2] | 0x20) == 'f' ? kReferTo : kReplaces; break;
    case 12: candidate = first == 'r' ? kRecordRoute : first == 'c' ? kContentType : kMaxForwards; break;
    case 14: candidate = kContentLength; break;
    case 15: candidate = kSessionExpires; break;
    case 16: candidate = kWwwAuthenticate; break;
    case 18: candidate = kProxyAuthenticate; break;
    default: return kNotEager;
  }
  return sameLettersAt(written.data(), kEagerHeaders[candidate].lower) ? candidate : kNotEager;
}

// The same by comparing the name with every eager one in turn: the parser's plain path.
Eager eagerHeaderByName(std::string_view written) {
  if (written.size() == 1) return eagerHeader(written);
  const std::string lower = toLowerAscii(written);
  for (int e = 0; e < kEagerCount; ++e)
    if (kEagerHeaders[e].lower == lower) return static_cast<Eager>(e);
  return kNotEager;
}

// The value the grammar gives an eager header's value of the common shape, read without a run of the rules
// (see the parser's whole-value reads): a run's set-up alone (a record emptied, the run state reset) costs
// more than reading a number or a word, and the rules' way through an address or a Via several times what
// reading it takes. Anything else, malformed values included, is left to the grammar, which also logs their
// failures.
template <class T>
bool valueOf(std::shared_ptr<T> read, std::optional<Value>& out) {
  if (!read) return false;
  out.emplace(std::move(read));
  return true;
}

// The end of a Call-ID's word ["@" word], as the Call-ID rule reads it in its first run; 0 for none.
std::size_t callIdEnd(std::string_view value) {
  std::size_t end = static_cast<std::size_t>(cs::word.span(value, 0));
  if (end == 0) return 0;
  if (end + 1 < value.size() && value[end] == '@' && cs::word.has(static_cast<unsigned char>(value[end + 1])))
    end = static_cast<std::size_t>(cs::word.span(value, static_cast<int>(end + 1)));
  return end;
}

bool plainValue(GrammarParser& parser, Eager header, std::string_view value, std::optional<Value>& out) {
  switch (header) {
    case kCallId: {
      const std::size_t end = callIdEnd(value);
      if (end == 0) return false;
      out.emplace(value.substr(0, end));
      return true;
    }
    case kContentLength:
    case kMaxForwards: {
      // A run of digits within the 64-bit range; what follows it is not read.
      const std::optional<std::int64_t> number =
          GrammarParser::parseDecimal(value.substr(0, static_cast<std::size_t>(cs::digit.span(value, 0))));
      if (!number) return false;
      out.emplace(*number);
      return true;
    }
    case kFrom:
    case kTo:
      return valueOf(parser.readFromTo(value), out);
    case kVia:
      return valueOf(parser.readVia(value), out);
    case kCSeq:
      return valueOf(parser.readCSeq(value), out);
    case kEvent:
      return valueOf(parser.readEvent(value), out);
    case kWwwAuthenticate:
    case kProxyAuthenticate:
      return valueOf(parser.readChallenge(value), out);
    case kContentType: {
      const auto type = parser.readMediaType(value);
      if (!type) return false;
      out.emplace(*type);
      return true;
    }
    default:
      return false;
  }
}

// The same for a header whose entry does not keep its value (see kEagerHeaders): the value checked as
// `plainValue` reads it, and the fields the message takes from it set, with nothing built; false leaves it
// to the grammar as there.
bool plainFields(GrammarParser& parser, IncomingMessage& message, Eager header, std::string_view value) {
  switch (header) {
    case kFrom:
    case kTo: {
      std::optional<std::string_view> tag;
      if (!parser.checkFromTo(value, tag)) return false;
      (header == kFrom ? message.from : message.to).setText(value, header == kTo);
      std::optional<std::string>& kept = header == kFrom ? message.from_tag : message.to_tag;
      if (tag)
        kept.emplace(*tag);
      else
        kept.reset();
      return true;
    }
    case kCallId:
      if (callIdEnd(value) == 0) return false;
      message.call_id = std::string(value);
      return true;
    case kContentType:
      return parser.readMediaType(value).has_value();
    case kVia: {
      std::optional<std::string_view> branch;
      if (!parser.readViaBranch(value, branch)) return false;
      if (branch)
        message.via_branch.emplace(*branch);
      else
        message.via_branch.reset();
      return true;
    }
    case kCSeq: {
      std::int64_t number = 0;
      std::string_view method;
      if (!parser.readCSeqParts(value, number, method)) return false;
      message.cseq = number;
      if (message.status_code) message.method = SipMethodHelper::fromString(method);
      return true;
    }
    default:
      return false;
  }
}

// What filing one message's header lines shares: the parser, and where each eager header's entries are in
// the message's header map, so that a line is filed without searching the map by name.
struct Filing {
  IncomingMessage& message;
  GrammarParser& parser;
  std::array<int, kEagerCount> slot;
  // Whether the map may hold entries of an eager header that no slot points to: filed before this filing
  // began, or filed raw under a name that only headerizes to an eager one ("Call_ID").
  bool unslotted;
  // The parser's plain path: names compared one by one, lists searched by name, address entries taken from
  // the parse record.
  const bool plain = !GrammarParser::fastPaths();
  // Whether the lines filed are the message's own `data`, which the entries can then view.
  bool linesInData;

  Filing(IncomingMessage& m, GrammarParser& p, bool inData)
      : message(m), parser(p), unslotted(!m.headers.empty()), linesInData(inData) {
    slot.fill(-1);
  }

  // The text an entry keeps for `value`, a piece of the line being filed.
  std::string_view keep(std::string_view value) { return linesInData ? value : message.keepText(value); }

  HeaderEntries* find(Eager e) {
    if (slot[e] >= 0 && !plain) return &(message.headers.begin() + slot[e])->second;
    if (!unslotted && !plain) return nullptr;
    const std::string_view canonical = kEagerHeaders[e].canonical;
    int i = 0;
    for (auto& [name, entries] : message.headers) {
      if (name == canonical) {
        slot[e] = i;
        return &entries;
      }
      ++i;
    }
    return nullptr;
  }
  HeaderEntries& entries(Eager e) {
    if (auto* found = find(e)) return *found;
    slot[e] = static_cast<int>(message.headers.size());
    // Made where it is kept, with room for the entry it is made for: a list made aside and moved in would
    // be written a pointer at a time and read back two at a time, which stalls the processor.
    HeaderEntries& list = message.headers.appendMade(kEagerHeaders[e].canonical, message.listAllocator());
    list.reserve(1);
    return list;
  }
};

// While set, the parser hands each Contact or Record-Route address over as it reads it, rather than
// building the record's list of maps that would only be taken apart here.
struct HandOver {
  GrammarParser& parser;
  explicit HandOver(GrammarParser& p) : parser(p) { parser.handOverEntries = true; }
  ~HandOver() {
    parser.handOverEntries = false;
    parser.handedEntries.clear();
  }
};

// Files the addresses of a Contact or Record-Route value, each as its own entry that is parsed when asked
// for (`parseListedAddress`).
bool fileEntries(Filing& filing, std::string_view value, Eager header) {
  const StartRule& rule = eagerRule(header);
  if (filing.plain) {
    const Value listed = Grammar::parse(filing.parser, value, rule);
    if (listed.isFailureMarker()) return false;
    if (listed.list().empty()) return true;
    HeaderEntries& entries = filing.entries(header);
    for (const Value& entry : listed.list())
      entries.push_back(HeaderEntry{filing.message.keepText(entry.at("raw")->text()), std::nullopt, true});
    return true;
  }
  GrammarParser& parser = filing.parser;
  const HandOver handOver(parser);
  if (!parser.readAddressList(value, header == kContact, false) &&
      Grammar::parse(parser, value, rule).isFailureMarker())
    return false;
  if (parser.handedEntries.empty()) return true;  // "*": nothing to file
  HeaderEntries& entries = filing.entries(header);
  // Grown by doubling at least: the lists live on the message's arena, which never reuses a
  // block, so growing to the exact size for every line would copy and keep every earlier list.
  const std::size_t needed = entries.size() + parser.handedEntries.size();
  if (needed > entries.capacity()) entries.reserve(std::max(needed, 2 * entries.capacity()));
  for (const GrammarParser::AddressEntry& handed : parser.handedEntries) {
    HeaderEntry& entry = entries.emplace_back();
    entry.raw = filing.keep(handed.raw);
    entry.listed = true;
  }
  return true;
}

// What the message takes from an eager header's parsed value into its own fields.
void takeFields(IncomingMessage& message, Eager header, const Value& v, std::string_view value) {
  switch (header) {
    case kVia:
      message.via_branch = v.record().branch;
      break;
    case kFrom:
      message.from.set(value, v.nameAddr());
      message.from_tag = tagOf(*v.nameAddr());
      break;
    case kTo:
      message.to.set(value, v.nameAddr());
      message.to_tag = tagOf(*v.nameAddr());
      break;
    case kCallId:
      message.call_id = std::string(value);
      break;
    case kCSeq:
      message.cseq = v.record().cseq.value_or(0);
      if (message.status_code) message.method = v.record().method();
      break;
    case kSessionExpires:
      message.session_expires = v.record().expires;
      message.session_expires_refresher = v.record().refresher;
      break;
    case kReferTo:
      message.refer_to = v.nameAddr();
      break;
    case kReplaces:
      message.replaces = v.data();
      break;
    case kEvent:
      message.event = v.data();
      break;
    default:
      break;
  }
}

[[gnu::cold]] std::optional<std::string> unparsed(std::string_view name) {
  return "error parsing header \"" + escapeControlCharacters(name) + "\"";
}

std::optional<std::string> fileHeader(Filing& filing, std::string_view data, std::size_t start, std::size_t end) {
  IncomingMessage& message = filing.message;
  const std::string_view line = data.substr(start, end - start);
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos)
    return "header line without a colon: \"" + escapeControlCharacters(line.substr(0, 80)) + "\"";
  // Both sides trimmed in place: a name rarely has blanks around it, a value one space before it.
  const char* nameStart = line.data();
  const char* nameEnd = nameStart + colon;
  while (nameStart < nameEnd && blank(*nameStart)) ++nameStart;
  while (nameEnd > nameStart && blank(nameEnd[-1])) --nameEnd;
  const char* valueStart = line.data() + colon + 1;
  const char* valueEnd = line.data() + line.size();
  if (valueEnd - valueStart >= 2 && valueStart[0] == ' ' && !blank(valueStart[1]))
    ++valueStart;
  else
    while (valueStart < valueEnd && blank(*valueStart)) ++valueStart;
  while (valueEnd > valueStart && blank(valueEnd[-1])) --valueEnd;
  const std::string_view nameAsWritten(nameStart, static_cast<std::size_t>(nameEnd - nameStart));
  const std::string_view value(valueStart, static_cast<std::size_t>(valueEnd - valueStart));

  const Eager header = filing.plain ? eagerHeaderByName(nameAsWritten) : eagerHeader(nameAsWritten);
  if (header == kNotEager) {
    // Only a "_" lets a name that is no eager one headerize to one.
    if (nameAsWritten.find('_') != std::string_view::npos) filing.unslotted = true;
    message.addHeaderEntry(nameAsWritten, HeaderEntry{filing.keep(value), std::nullopt});
    return std::nullopt;
  }
  if (header == kContact || header == kRecordRoute) {
    if (fileEntries(filing, value, header)) return std::nullopt;
    return unparsed(nameAsWritten);
  }
  // Filed under the canonical name, replacing earlier lines of that name or adding to them. Of several Via
  // lines only the topmost value is read.
  HeaderEntries& entries = filing.entries(header);
  const bool read = header != kVia || entries.empty();
  if (!kEagerHeaders[header].add) entries.clear();
  // Made in place: a temporary entry would be written piecewise and read back whole, which the processor
  // cannot forward from its store buffer.
  HeaderEntry& entry = entries.emplace_back();
  entry.raw = filing.keep(value);
  if (!read) return std::nullopt;
  const bool keep = kEagerHeaders[header].keep;
  if (!keep && !filing.plain && plainFields(filing.parser, message, header, entry.raw)) return std::nullopt;
  std::optional<Value> checked;
  std::optional<Value>& parsed = keep ? entry.parsed : checked;
  if (filing.plain || !keep || !plainValue(filing.parser, header, value, parsed))
    parsed = Grammar::parse(filing.parser, value, eagerRule(header));
  const Value::Kind kind = kEagerHeaders[header].kind;
  if (parsed->isFailureMarker() || (kind != Value::Kind::Null && parsed->kind() != kind))
    return unparsed(nameAsWritten);
  takeFields(message, header, *parsed, entry.raw);
  return std::nullopt;
}

// See message_parser::getHeader.
inline long lineEnd(std::string_view data, std::size_t start) {
  if (data.substr(start, 2) == "\r\n") return -2;
  std::size_t from = start;
  for (;;) {
    const std::size_t crlf = data.find("\r\n", from);
    if (crlf == std::string_view::npos) return -1;
    const std::size_t next = crlf + 2;
    // A line that begins with white space continues the header (a fold); the empty line never does.
    if (next < data.size() && data.substr(next, 2) != "\r\n" && isWhiteSpace(data[next])) {
      from = next;
      continue;
    }
    return static_cast<long>(crlf);
  }
}

// The body after the empty line, as far as the message's Content-Length says there is one (a length that
// does not match the bytes received is logged and the bytes are kept).
void takeBody(IncomingMessage& message, std::string_view rest, const HeaderEntries* contentLength) {
  if (!contentLength || contentLength->empty()) {
    message.body = std::string(rest);
    return;
  }
  const long long length = decimalOrZero(contentLength->front().raw);
  if (length <= 0) return;
  if (static_cast<long long>(str_utf8_length(rest)) != length) [[unlikely]] {
    const QString method =
        message.method ? QString::fromStdString(SipMethodHelper::toText(*message.method)) : QStringLiteral("null");
    logger().w(method + QStringLiteral(" received with content-length: %1 but actual length is: %2")
                            .arg(length)
                            .arg(static_cast<qlonglong>(str_utf8_length(rest))));
  }
  message.body = std::string(rest);
}

// A new received message. Its block (the message, its arena's first block and the shared count together)
// comes from the per-thread pool the parse's other objects use: a message is made and dropped for every
// message a transport receives, and the block is larger than the allocator's per-thread cache takes.
template <class M, class... Args>
std::shared_ptr<M> newMessage(Args&&... args) {
  return std::allocate_shared<M>(PooledAllocator<M>(), std::forward<Args>(args)...);
}

// The request or response that a start line read by its rule begins; null, logged, when it does not parse.
std::shared_ptr<IncomingMessage> startLineMessage(GrammarParser& parser, std::string_view firstLine,
                                                  UserAgentContext* ua) {
  static const StartRule& startLine = startRule("Request_Response");
  Value start;
  try {
    start = Grammar::parse(parser, firstLine, startLine);
  } catch (const std::exception&) {
    start = Value(-1);
  }
  if (start.kind() != Value::Kind::Data) {
    logger().e(QStringLiteral("parseMessage() | error parsing first line of SIP message: \"%1\"")
                   .arg(qText(escapeControlCharacters(firstLine))));
    return nullptr;
  }
  const ParsedData& line = start.record();
  if (!line.status_code) {
    auto request = newMessage<IncomingRequest>(ua);
    request->method = line.method();
    request->ruri = line.uri;
    return request;
  }
  auto response = newMessage<IncomingResponse>();
  response->status_code = static_cast<int>(*line.status_code);
  response->reason_phrase = line.reason_phrase;
  return response;
}

}  // namespace

namespace message_parser {

long getHeader(std::string_view data, std::size_t start) {
  return lineEnd(data, start);
}

std::optional<std::string> parseHeader(IncomingMessage& message, std::string_view data, std::size_t start,
                                       std::size_t end) {
  GrammarParser parser;
  Filing filing(message, parser, false);
  return fileHeader(filing, data, start, end);
}

std::shared_ptr<NameAddrHeader> buildFromTo(std::string_view text, bool to) {
  GrammarParser& parser = GrammarParser::threadParser();
  if (GrammarParser::fastPaths())
    if (auto header = parser.readFromTo(text)) return header;
  const Value value = Grammar::parse(parser, text, eagerRule(to ? kTo : kFrom));
  return value.kind() == Value::Kind::NameAddr ? value.nameAddr() : nullptr;
}

Value parseListedAddress(std::string_view raw, bool contact) {
  GrammarParser& parser = GrammarParser::threadParser();
  const HandOver handOver(parser);
  if (!(GrammarParser::fastPaths() && parser.readAddressList(raw, contact)) &&
      Grammar::parse(parser, raw, eagerRule(contact ? kContact : kRecordRoute)).isFailureMarker())
    return Value(-1);
  // The text of one address that its line's parse gave, read again alone.
  if (parser.handedEntries.size() != 1) return Value(-1);
  std::shared_ptr<NameAddrHeader>& header = parser.handedEntries.front().header;
  return header ? Value(std::move(header)) : Value();
}

}  // namespace message_parser

std::shared_ptr<IncomingMessage> parseMessage(std::string_view data, UserAgentContext* ua) {
  const std::size_t firstCrlf = data.find("\r\n");
  if (firstCrlf == std::string_view::npos) {
    logger().e(QStringLiteral("parseMessage() | no CRLF found, not a SIP message"));
    return nullptr;
  }
  const std::string_view firstLine = data.substr(0, firstCrlf);
  // One parser reads the start line and every header value parsed at once.
  GrammarParser& parser = GrammarParser::threadParser();
  std::shared_ptr<IncomingMessage> message;
  std::string_view method, reason;
  std::shared_ptr<URI> ruri;
  int code = 0;
  const bool fast = GrammarParser::fastPaths();
  if (fast && parser.readRequestLine(firstLine, method, ruri)) {
    auto request = newMessage<IncomingRequest>(ua);
    request->method = SipMethodHelper::fromString(method);
    request->ruri = std::move(ruri);
    message = std::move(request);
  } else if (fast && parser.readStatusLine(firstLine, code, reason)) {
    auto response = newMessage<IncomingResponse>();
    response->status_code = code;
    response->reason_phrase.emplace(reason);
    message = std::move(response);
  } else if (!(message = startLineMessage(parser, firstLine, ua))) {
    return nullptr;
  }
  message->data = std::string(data);
  // From here on the lines are read from the message's own copy, which the header entries view.
  data = message->data;
  message->headers.reserve(16);
  Filing filing(*message, parser, true);

  std::size_t position = firstCrlf + 2;
  for (;;) {
    const long end = position + 2 > data.size() ? -1 : lineEnd(data, position);
    if (end == -2) {
      takeBody(*message, data.substr(position + 2), filing.find(kContentLength));
      return message;
    }
    if (end == -1) {
      logger().e(QStringLiteral("parseMessage() | malformed message"));
      return nullptr;
    }
    if (auto error = fileHeader(filing, data, position, static_cast<std::size_t>(end))) {
      logger().e(QStringLiteral("parseMessage() |") + qText(*error));
      return nullptr;
    }
    position = static_cast<std::size_t>(end) + 2;
  }
}

}  // namespace varrow

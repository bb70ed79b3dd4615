#include "varrow/message/message_parser.h"

#include <QString>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "varrow/core/logger.h"
#include "varrow/grammar_parser/char_set.h"
#include "varrow/grammar_parser/grammar_parser.h"
#include "varrow/grammar_parser/start_rules.h"
#include "varrow/message/grammar.h"
#include "varrow/utils/text_utils.h"

namespace varrow {
namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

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
const StartRule& startRule(const char* name) { return *findStartRule(name); }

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

// Name in lower case and canonical name, by Eager.
struct EagerName {
  std::string_view lower;
  std::string_view canonical;
};
constexpr EagerName kEagerNames[kEagerCount] = {
    {"via", "Via"},
    {"from", "From"},
    {"to", "To"},
    {"record-route", "Record-Route"},
    {"call-id", "Call-ID"},
    {"contact", "Contact"},
    {"content-length", "Content-Length"},
    {"content-type", "Content-Type"},
    {"cseq", "CSeq"},
    {"max-forwards", "Max-Forwards"},
    {"www-authenticate", "WWW-Authenticate"},
    {"proxy-authenticate", "Proxy-Authenticate"},
    {"session-expires", "Session-Expires"},
    {"refer-to", "Refer-To"},
    {"replaces", "Replaces"},
    {"event", "Event"},
};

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
bool sameLetters(const char* written, std::string_view lower) {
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
  return sameLetters(written.data(), kEagerNames[candidate].lower) ? candidate : kNotEager;
}

// The same by comparing the name with every eager one in turn: the parser's plain path.
Eager eagerHeaderByName(std::string_view written) {
  if (written.size() == 1) return eagerHeader(written);
  const std::string lower = toLowerAscii(written);
  for (int e = 0; e < kEagerCount; ++e)
    if (kEagerNames[e].lower == lower) return static_cast<Eager>(e);
  return kNotEager;
}

// The value the grammar gives a Content-Length, Max-Forwards or Call-ID value of the common shape, read
// without a parser run: for these one value costs several times its reading in the run's set-up (a record
// emptied, the run state reset). Anything else, malformed values included, is left to the grammar, which
// also logs their failures.
std::optional<Value> plainValue(Eager header, std::string_view value) {
  if (header == kCallId) {
    // word ["@" word], as the Call-ID rule reads it in its first run.
    std::size_t end = static_cast<std::size_t>(cs::word.span(value, 0));
    if (end == 0) return std::nullopt;
    if (end + 1 < value.size() && value[end] == '@' && cs::word.has(static_cast<unsigned char>(value[end + 1])))
      end = static_cast<std::size_t>(cs::word.span(value, static_cast<int>(end + 1)));
    return Value(value.substr(0, end));
  }
  // A run of digits within the 64-bit range; what follows it is not read.
  const std::optional<std::int64_t> number =
      GrammarParser::parseDecimal(value.substr(0, static_cast<std::size_t>(cs::digit.span(value, 0))));
  if (!number) return std::nullopt;
  return Value(*number);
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
    const std::string_view canonical = kEagerNames[e].canonical;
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
    return message.headers.append(kEagerNames[e].canonical, message.newHeaderList());
  }
};

// Files the entries of a Contact or Record-Route value.
bool fileEntries(Filing& filing, std::string_view value, const StartRule& rule, Eager header) {
  if (filing.plain) {
    const Value listed = Grammar::parse(filing.parser, value, rule);
    if (listed.isFailureMarker()) return false;
    if (listed.list().empty()) return true;
    HeaderEntries& entries = filing.entries(header);
    for (const Value& entry : listed.list())
      entries.push_back(HeaderEntry{filing.message.keepText(entry.at("raw")->text()), *entry.at("parsed")});
    return true;
  }
  // The parser hands each entry over as it reads it, rather than building the record's list of maps that
  // would only be taken apart here.
  GrammarParser& parser = filing.parser;
  struct HandOver {
    GrammarParser& parser;
    explicit HandOver(GrammarParser& p) : parser(p) { parser.handOverEntries = true; }
    ~HandOver() {
      parser.handOverEntries = false;
      parser.handedEntries.clear();
    }
  } handOver(parser);
  if (!parser.readAddressList(value, header == kContact) && Grammar::parse(parser, value, rule).isFailureMarker())
    return false;
  if (parser.handedEntries.empty()) return true;  // "*": nothing to file
  HeaderEntries& entries = filing.entries(header);
  // Grown by doubling at least: the lists live on the message's monotonic storage, which never reuses a
  // block, so growing to the exact size for every line would copy and keep every earlier list.
  const std::size_t needed = entries.size() + parser.handedEntries.size();
  if (needed > entries.capacity()) entries.reserve(std::max(needed, 2 * entries.capacity()));
  for (GrammarParser::AddressEntry& entry : parser.handedEntries)
    entries.push_back(HeaderEntry{filing.keep(entry.raw), entry.header ? Value(std::move(entry.header)) : Value()});
  return true;
}

std::optional<std::string> fileHeader(Filing& filing, std::string_view data, std::size_t start, std::size_t end) {
  IncomingMessage& message = filing.message;
  const std::string_view line = data.substr(start, end - start);
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos)
    return "header line without a colon: \"" + escapeControlCharacters(line.substr(0, 80)) + "\"";
  // Both sides trimmed in place: a name rarely has blanks around it, a value only before it.
  const char* nameStart = line.data();
  const char* nameEnd = nameStart + colon;
  while (nameStart < nameEnd && blank(*nameStart)) ++nameStart;
  while (nameEnd > nameStart && blank(nameEnd[-1])) --nameEnd;
  const char* valueStart = line.data() + colon + 1;
  const char* valueEnd = line.data() + line.size();
  while (valueStart < valueEnd && blank(*valueStart)) ++valueStart;
  while (valueEnd > valueStart && blank(valueEnd[-1])) --valueEnd;
  const std::string_view nameAsWritten(nameStart, static_cast<std::size_t>(nameEnd - nameStart));
  const std::string_view value(valueStart, static_cast<std::size_t>(valueEnd - valueStart));

  // Files the value under its canonical name, replacing earlier lines of that name or adding to them, and
  // parses it with `rule` when given; the parsed value as filed (null without a rule), or -1.
  Value unfiled;
  auto file = [&](Eager header, bool add, const StartRule* rule) -> const Value& {
    HeaderEntries& entries = filing.entries(header);
    if (!add) entries.clear();
    entries.push_back(HeaderEntry{filing.keep(value), std::nullopt});
    if (!rule) return unfiled;
    std::optional<Value> plain;
    if (!filing.plain && (header == kCallId || header == kContentLength || header == kMaxForwards))
      plain = plainValue(header, value);
    else if (!filing.plain && (header == kFrom || header == kTo))
      if (auto address = filing.parser.readFromTo(value)) plain.emplace(std::move(address));
    Value parsed = plain ? std::move(*plain) : Grammar::parse(filing.parser, value, *rule);
    if (parsed.isFailureMarker()) {
      unfiled = std::move(parsed);
      return unfiled;
    }
    std::optional<Value>& filed = entries.back().parsed;
    filed = std::move(parsed);
    return *filed;
  };
  bool parsed = true;

  switch (filing.plain ? eagerHeaderByName(nameAsWritten) : eagerHeader(nameAsWritten)) {
    case kVia: {
      static const StartRule& rule = startRule("Via");
      const auto* vias = filing.find(kVia);
      const bool first = !vias || vias->empty();
      const Value& v = file(kVia, true, first ? &rule : nullptr);
      if (first) {
        parsed = v.kind() == Value::Kind::Data;
        if (parsed) message.via_branch = v.record().branch;
      }
      break;
    }
    case kFrom: {
      static const StartRule& rule = startRule("From");
      const Value& v = file(kFrom, false, &rule);
      parsed = v.kind() == Value::Kind::NameAddr;
      if (parsed) {
        message.from = v.nameAddr();
        message.from_tag = tagOf(*message.from);
      }
      break;
    }
    case kTo: {
      static const StartRule& rule = startRule("To");
      const Value& v = file(kTo, false, &rule);
      parsed = v.kind() == Value::Kind::NameAddr;
      if (parsed) {
        message.to = v.nameAddr();
        message.to_tag = tagOf(*message.to);
      }
      break;
    }
    case kRecordRoute: {
      static const StartRule& rule = startRule("Record_Route");
      parsed = fileEntries(filing, value, rule, kRecordRoute);
      break;
    }
    case kCallId: {
      static const StartRule& rule = startRule("Call_ID");
      parsed = !file(kCallId, false, &rule).isFailureMarker();
      if (parsed) message.call_id = std::string(value);
      break;
    }
    case kContact: {
      static const StartRule& rule = startRule("Contact");
      parsed = fileEntries(filing, value, rule, kContact);
      break;
    }
    case kContentLength: {
      static const StartRule& rule = startRule("Content_Length");
      parsed = !file(kContentLength, false, &rule).isFailureMarker();
      break;
    }
    case kContentType: {
      static const StartRule& rule = startRule("Content_Type");
      parsed = !file(kContentType, false, &rule).isFailureMarker();
      break;
    }
    case kCSeq: {
      static const StartRule& rule = startRule("CSeq");
      const Value& v = file(kCSeq, false, &rule);
      parsed = v.kind() == Value::Kind::Data;
      if (parsed) {
        message.cseq = v.record().cseq.value_or(0);
        if (message.status_code) message.method = v.record().method();
      }
      break;
    }
    case kMaxForwards: {
      static const StartRule& rule = startRule("Max_Forwards");
      parsed = !file(kMaxForwards, false, &rule).isFailureMarker();
      break;
    }
    case kWwwAuthenticate: {
      static const StartRule& rule = startRule("WWW_Authenticate");
      parsed = !file(kWwwAuthenticate, false, &rule).isFailureMarker();
      break;
    }
    case kProxyAuthenticate: {
      static const StartRule& rule = startRule("Proxy_Authenticate");
      parsed = !file(kProxyAuthenticate, false, &rule).isFailureMarker();
      break;
    }
    case kSessionExpires: {
      static const StartRule& rule = startRule("Session_Expires");
      const Value& v = file(kSessionExpires, false, &rule);
      parsed = v.kind() == Value::Kind::Data;
      if (parsed) {
        message.session_expires = v.record().expires;
        message.session_expires_refresher = v.record().refresher;
      }
      break;
    }
    case kReferTo: {
      static const StartRule& rule = startRule("Refer_To");
      const Value& v = file(kReferTo, false, &rule);
      parsed = v.kind() == Value::Kind::NameAddr;
      if (parsed) message.refer_to = v.nameAddr();
      break;
    }
    case kReplaces: {
      static const StartRule& rule = startRule("Replaces");
      const Value& v = file(kReplaces, false, &rule);
      parsed = v.kind() == Value::Kind::Data;
      if (parsed) message.replaces = v.data();
      break;
    }
    case kEvent: {
      static const StartRule& rule = startRule("Event");
      const Value& v = file(kEvent, false, &rule);
      parsed = v.kind() == Value::Kind::Data;
      if (parsed) message.event = v.data();
      break;
    }
    default:
      // Only a "_" lets a name that is no eager one headerize to one.
      if (nameAsWritten.find('_') != std::string_view::npos) filing.unslotted = true;
      message.addHeaderEntry(nameAsWritten, HeaderEntry{filing.keep(value), std::nullopt});
  }
  if (!parsed) return "error parsing header \"" + escapeControlCharacters(nameAsWritten) + "\"";
  return std::nullopt;
}

}  // namespace

namespace message_parser {

long getHeader(std::string_view data, std::size_t start) {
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

std::optional<std::string> parseHeader(IncomingMessage& message, std::string_view data, std::size_t start,
                                       std::size_t end) {
  GrammarParser parser;
  Filing filing(message, parser, false);
  return fileHeader(filing, data, start, end);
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
  static const StartRule& startLine = startRule("Request_Response");
  Value start;
  try {
    start = Grammar::parse(parser, firstLine, startLine);
  } catch (const std::exception&) {
    start = Value(-1);
  }
  if (start.kind() != Value::Kind::Data) {
    logger().e(QStringLiteral("parseMessage() | error parsing first line of SIP message: \"%1\"")
                   .arg(q(escapeControlCharacters(firstLine))));
    return nullptr;
  }
  const ParsedData& line = *start.data();
  std::shared_ptr<IncomingMessage> message;
  if (!line.status_code) {
    auto request = std::make_shared<IncomingRequest>(ua);
    request->method = line.method();
    request->ruri = line.uri;
    message = request;
  } else {
    auto response = std::make_shared<IncomingResponse>();
    response->status_code = static_cast<int>(*line.status_code);
    response->reason_phrase = line.reason_phrase;
    message = response;
  }
  // Let go of the start line's record, so that the first header reuses it instead of making another.
  start = Value();
  message->data = std::string(data);
  // From here on the lines are read from the message's own copy, which the header entries view.
  data = message->data;
  message->headers.reserve(16);
  Filing filing(*message, parser, true);

  std::size_t position = firstCrlf + 2;
  for (;;) {
    const long end = position + 2 > data.size() ? -1 : message_parser::getHeader(data, position);
    if (end == -2) {
      const std::string_view rest = data.substr(position + 2);
      const auto* contentLength = filing.find(kContentLength);
      if (!contentLength || contentLength->empty()) {
        message->body = std::string(rest);
      } else {
        const long long length = decimalOrZero(contentLength->front().raw);
        if (length > 0) {
          if (static_cast<long long>(str_utf8_length(rest)) != length) {
            const QString method = message->method ? QString::fromStdString(SipMethodHelper::toText(*message->method))
                                                   : QStringLiteral("null");
            logger().w(method + QStringLiteral(" received with content-length: %1 but actual length is: %2")
                                    .arg(length)
                                    .arg(static_cast<qlonglong>(str_utf8_length(rest))));
          }
          message->body = std::string(rest);
        }
      }
      return message;
    }
    if (end == -1) {
      logger().e(QStringLiteral("parseMessage() | malformed message"));
      return nullptr;
    }
    if (auto error = fileHeader(filing, data, position, static_cast<std::size_t>(end))) {
      logger().e(QStringLiteral("parseMessage() |") + q(*error));
      return nullptr;
    }
    position = static_cast<std::size_t>(end) + 2;
  }
}

}  // namespace varrow

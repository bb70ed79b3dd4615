#include "message/message_parser.h"

#include <QString>

#include <charconv>

#include "core/logger.h"
#include "grammar_parser/grammar_parser.h"
#include "grammar_parser/start_rules.h"
#include "message/grammar.h"
#include "utils/text_utils.h"

namespace varrow {
namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t a = 0, b = s.size();
  while (a < b && blank(s[a])) ++a;
  while (b > a && blank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// A decimal integer with an optional sign; 0 when the text is no number.
long long decimalOrZero(std::string_view s) {
  s = trim(s);
  long long v = 0;
  const char* begin = s.data();
  if (!s.empty() && s[0] == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

// The start rule of that name; the names used here are all in the table.
const StartRule& startRule(const char* name) { return *findStartRule(name); }

// Files the entries of a Contact or Record-Route value under `name`.
bool fileEntries(IncomingMessage& message, GrammarParser& parser, std::string_view value, const StartRule& rule,
                 const char* name) {
  Value list = Grammar::parse(parser, value, rule);
  if (!list.isList()) return false;
  if (list.list().empty()) return true;  // "*": nothing to file
  std::vector<HeaderEntry>* entries = message.headers.find(name);
  if (!entries) entries = &message.headers.append(name, {});
  entries->reserve(entries->size() + list.list().size());
  // The list belongs to the parser's record, which the next parse empties: its texts and headers are taken.
  for (Value& entry : list.list()) {
    Value* raw = entry.isMap() ? entry.map().find("raw") : nullptr;
    Value* parsed = entry.isMap() ? entry.map().find("parsed") : nullptr;
    entries->push_back(
        HeaderEntry{raw && raw->isText() ? raw->takeText() : std::string(), parsed ? std::move(*parsed) : Value()});
  }
  return true;
}

// Whether a header name as written is `name` (lower case) or its compact form, in any case.
bool isHeader(std::string_view written, std::string_view name, char compact = 0) {
  if (written.size() == 1) return compact && (written[0] | 0x20) == compact;
  if (written.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = written[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

std::optional<std::string> fileHeader(IncomingMessage& message, GrammarParser& parser, std::string_view data,
                                      std::size_t start, std::size_t end) {
  const std::string_view line = data.substr(start, end - start);
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos)
    return "header line without a colon: \"" + escapeControlCharacters(line.substr(0, 80)) + "\"";
  const std::string_view nameAsWritten = trim(line.substr(0, colon));
  const std::string_view value = trim(line.substr(colon + 1));
  const std::string_view name = nameAsWritten;

  // Files the value under its canonical name, replacing earlier lines of that name or adding to them, and
  // parses it with `rule` when given; the parsed value as filed (null without a rule), or -1.
  Value unfiled;
  auto file = [&](const char* canonical, bool add, const StartRule* rule) -> const Value& {
    auto* entries = message.headers.find(canonical);
    if (!entries)
      entries = &message.headers.append(canonical, {});
    else if (!add)
      entries->clear();
    entries->push_back(HeaderEntry{std::string(value), std::nullopt});
    if (!rule) return unfiled;
    Value parsed = Grammar::parse(parser, value, *rule);
    if (parsed.isFailureMarker()) return unfiled = std::move(parsed);
    return *(entries->back().parsed = std::move(parsed));
  };
  bool parsed = true;

  if (isHeader(name, "via", 'v')) {
    static const StartRule& rule = startRule("Via");
    const auto* vias = message.headers.find("Via");
    const bool first = !vias || vias->empty();
    const Value& v = file("Via", true, first ? &rule : nullptr);
    if (first) {
      parsed = v.kind() == Value::Kind::Data;
      if (parsed) message.via_branch = v.record().branch;
    }
  } else if (isHeader(name, "from", 'f')) {
    static const StartRule& rule = startRule("From");
    const Value& v = file("From", false, &rule);
    parsed = v.kind() == Value::Kind::NameAddr;
    if (parsed) {
      message.from = v.nameAddr();
      message.from_tag = message.from->getParam("tag");
    }
  } else if (isHeader(name, "to", 't')) {
    static const StartRule& rule = startRule("To");
    const Value& v = file("To", false, &rule);
    parsed = v.kind() == Value::Kind::NameAddr;
    if (parsed) {
      message.to = v.nameAddr();
      message.to_tag = message.to->getParam("tag");
    }
  } else if (isHeader(name, "record-route")) {
    static const StartRule& rule = startRule("Record_Route");
    parsed = fileEntries(message, parser, value, rule, "Record-Route");
  } else if (isHeader(name, "call-id", 'i')) {
    static const StartRule& rule = startRule("Call_ID");
    parsed = !file("Call-ID", false, &rule).isFailureMarker();
    if (parsed) message.call_id = std::string(value);
  } else if (isHeader(name, "contact", 'm')) {
    static const StartRule& rule = startRule("Contact");
    parsed = fileEntries(message, parser, value, rule, "Contact");
  } else if (isHeader(name, "content-length", 'l')) {
    static const StartRule& rule = startRule("Content_Length");
    parsed = !file("Content-Length", false, &rule).isFailureMarker();
  } else if (isHeader(name, "content-type", 'c')) {
    static const StartRule& rule = startRule("Content_Type");
    parsed = !file("Content-Type", false, &rule).isFailureMarker();
  } else if (isHeader(name, "cseq")) {
    static const StartRule& rule = startRule("CSeq");
    const Value& v = file("CSeq", false, &rule);
    parsed = v.kind() == Value::Kind::Data;
    if (parsed) {
      message.cseq = v.record().cseq.value_or(0);
      if (message.status_code) message.method = v.record().method();
    }
  } else if (isHeader(name, "max-forwards")) {
    static const StartRule& rule = startRule("Max_Forwards");
    parsed = !file("Max-Forwards", false, &rule).isFailureMarker();
  } else if (isHeader(name, "www-authenticate")) {
    static const StartRule& rule = startRule("WWW_Authenticate");
    parsed = !file("WWW-Authenticate", false, &rule).isFailureMarker();
  } else if (isHeader(name, "proxy-authenticate")) {
    static const StartRule& rule = startRule("Proxy_Authenticate");
    parsed = !file("Proxy-Authenticate", false, &rule).isFailureMarker();
  } else if (isHeader(name, "session-expires", 'x')) {
    static const StartRule& rule = startRule("Session_Expires");
    const Value& v = file("Session-Expires", false, &rule);
    parsed = v.kind() == Value::Kind::Data;
    if (parsed) {
      message.session_expires = v.record().expires;
      message.session_expires_refresher = v.record().refresher;
    }
  } else if (isHeader(name, "refer-to", 'r')) {
    static const StartRule& rule = startRule("Refer_To");
    const Value& v = file("Refer-To", false, &rule);
    parsed = v.kind() == Value::Kind::NameAddr;
    if (parsed) message.refer_to = v.nameAddr();
  } else if (isHeader(name, "replaces")) {
    static const StartRule& rule = startRule("Replaces");
    const Value& v = file("Replaces", false, &rule);
    parsed = v.kind() == Value::Kind::Data;
    if (parsed) message.replaces = v.data();
  } else if (isHeader(name, "event", 'o')) {
    static const StartRule& rule = startRule("Event");
    const Value& v = file("Event", false, &rule);
    parsed = v.kind() == Value::Kind::Data;
    if (parsed) message.event = v.data();
  } else {
    message.addHeader(nameAsWritten, value);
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
  return fileHeader(message, parser, data, start, end);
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
  GrammarParser parser;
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
  message->data = std::string(data);
  message->headers.reserve(16);

  std::size_t position = firstCrlf + 2;
  for (;;) {
    const long end = position + 2 > data.size() ? -1 : message_parser::getHeader(data, position);
    if (end == -2) {
      const std::string_view rest = data.substr(position + 2);
      const auto contentLength = message->getHeader("Content-Length");
      if (!contentLength) {
        message->body = std::string(rest);
      } else {
        const long long length = decimalOrZero(*contentLength);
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
    if (auto error = fileHeader(*message, parser, data, position, static_cast<std::size_t>(end))) {
      logger().e(QStringLiteral("parseMessage() |") + q(*error));
      return nullptr;
    }
    position = static_cast<std::size_t>(end) + 2;
  }
}

}  // namespace varrow

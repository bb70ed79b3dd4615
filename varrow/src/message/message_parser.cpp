#include "message/message_parser.h"

#include <QString>

#include <charconv>

#include "core/logger.h"
#include "message/grammar.h"
#include "utils/text_utils.h"

namespace varrow {
namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string_view trim(std::string_view s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  const auto b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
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

// Files the entries of a Contact or Record-Route value under `name`.
bool fileEntries(IncomingMessage& message, std::string_view value, const char* rule, const char* name) {
  Value list = Grammar::parse(value, rule);
  if (!list.isList()) return false;
  for (const Value& entry : list.list()) {
    const Value* raw = entry.at("raw");
    const Value* parsed = entry.at("parsed");
    message.addHeader(name, raw && raw->isText() ? raw->text() : std::string());
    auto& entries = *message.headers.find(name);
    entries.back().parsed = parsed ? *parsed : Value();
  }
  return true;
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
  const std::string_view line = data.substr(start, end - start);
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos)
    return "header line without a colon: \"" + escapeControlCharacters(line.substr(0, 80)) + "\"";
  const std::string_view nameAsWritten = trim(line.substr(0, colon));
  const std::string_view value = trim(line.substr(colon + 1));
  const std::string name = toLowerAscii(nameAsWritten);

  // Files the value under its canonical name, replacing earlier lines of that name or adding to them, and
  // parses it with the rule of that name when asked; the parsed value, or -1.
  auto file = [&](const char* canonical, bool add, bool parse) -> Value {
    auto* entries = message.headers.find(canonical);
    if (!entries || !add) {
      message.headers.set(canonical, {HeaderEntry{std::string(value), std::nullopt}});
      entries = message.headers.find(canonical);
    } else {
      entries->push_back(HeaderEntry{std::string(value), std::nullopt});
    }
    if (!parse) return Value();
    std::string rule(canonical);
    for (char& c : rule)
      if (c == '-') c = '_';
    Value parsed = Grammar::parse(value, rule);
    if (!parsed.isFailureMarker()) entries->back().parsed = parsed;
    return parsed;
  };
  bool parsed = true;

  if (name == "via" || name == "v") {
    const auto* vias = message.headers.find("Via");
    const bool first = !vias || vias->empty();
    Value v = file("Via", true, first);
    if (first) {
      parsed = v.kind() == Value::Kind::Data;
      if (parsed) message.via_branch = v.data()->branch;
    }
  } else if (name == "from" || name == "f") {
    Value v = file("From", false, true);
    parsed = v.kind() == Value::Kind::NameAddr;
    if (parsed) {
      message.from = v.nameAddr();
      message.from_tag = message.from->getParam("tag");
    }
  } else if (name == "to" || name == "t") {
    Value v = file("To", false, true);
    parsed = v.kind() == Value::Kind::NameAddr;
    if (parsed) {
      message.to = v.nameAddr();
      message.to_tag = message.to->getParam("tag");
    }
  } else if (name == "record-route") {
    parsed = fileEntries(message, value, "Record_Route", "Record-Route");
  } else if (name == "call-id" || name == "i") {
    parsed = !file("Call-ID", false, true).isFailureMarker();
    if (parsed) message.call_id = std::string(value);
  } else if (name == "contact" || name == "m") {
    parsed = fileEntries(message, value, "Contact", "Contact");
  } else if (name == "content-length" || name == "l") {
    parsed = !file("Content-Length", false, true).isFailureMarker();
  } else if (name == "content-type" || name == "c") {
    parsed = !file("Content-Type", false, true).isFailureMarker();
  } else if (name == "cseq") {
    Value v = file("CSeq", false, true);
    parsed = v.kind() == Value::Kind::Data;
    if (parsed) {
      message.cseq = v.data()->cseq.value_or(0);
      if (message.status_code) message.method = v.data()->method();
    }
  } else if (name == "max-forwards") {
    parsed = !file("Max-Forwards", false, true).isFailureMarker();
  } else if (name == "www-authenticate") {
    parsed = !file("WWW-Authenticate", false, true).isFailureMarker();
  } else if (name == "proxy-authenticate") {
    parsed = !file("Proxy-Authenticate", false, true).isFailureMarker();
  } else if (name == "session-expires" || name == "x") {
    Value v = file("Session-Expires", false, true);
    parsed = v.kind() == Value::Kind::Data;
    if (parsed) {
      message.session_expires = v.data()->expires;
      message.session_expires_refresher = v.data()->refresher;
    }
  } else if (name == "refer-to" || name == "r") {
    Value v = file("Refer-To", false, true);
    parsed = v.kind() == Value::Kind::NameAddr;
    if (parsed) message.refer_to = v.nameAddr();
  } else if (name == "replaces") {
    Value v = file("Replaces", false, true);
    parsed = v.kind() == Value::Kind::Data;
    if (parsed) message.replaces = v.data();
  } else if (name == "event" || name == "o") {
    Value v = file("Event", false, true);
    parsed = v.kind() == Value::Kind::Data;
    if (parsed) message.event = v.data();
  } else {
    message.addHeader(nameAsWritten, value);
  }
  if (!parsed) return "error parsing header \"" + escapeControlCharacters(nameAsWritten) + "\"";
  return std::nullopt;
}

}  // namespace message_parser

std::shared_ptr<IncomingMessage> parseMessage(std::string_view data, UserAgentContext* ua) {
  const std::size_t firstCrlf = data.find("\r\n");
  if (firstCrlf == std::string_view::npos) {
    logger().e(QStringLiteral("parseMessage() | no CRLF found, not a SIP message"));
    return nullptr;
  }
  const std::string_view firstLine = data.substr(0, firstCrlf);
  Value start;
  try {
    start = Grammar::parse(firstLine, "Request_Response");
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
    if (auto error = message_parser::parseHeader(*message, data, position, static_cast<std::size_t>(end))) {
      logger().e(QStringLiteral("parseMessage() |") + q(*error));
      return nullptr;
    }
    position = static_cast<std::size_t>(end) + 2;
  }
}

}  // namespace varrow

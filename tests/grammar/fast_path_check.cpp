/*
 * Renders what a parse leaves behind as text, once with the fast paths on and once with them off,
 * and reports the lines on which the two texts disagree. The overloads of shown turn values, URIs
 * and records into text by calling one another; ruleOutcome and messageOutcome assemble a full
 * outcome from them, and difference pairs the two texts by line index. The setting belongs to
 * GrammarParser as a whole rather than to one parser, so each outcome sets it before parsing and
 * puts the earlier one back on return. An empty result means agreement throughout.
 */
#include "fast_path_check.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "varrow/grammar_parser/grammar_parser.h"
#include "varrow/message/message_parser.h"
#include "varrow/uri/name_addr_header.h"
#include "varrow/utils/text_utils.h"

namespace varrow::test {
namespace {

// Switches the fast paths for one outcome and back.
class FastPathSwitch {
 public:
  // The member is initialised before the body runs, so saved_ holds the earlier setting, not the
  // one being set.
  explicit FastPathSwitch(bool on) : saved_(GrammarParser::fastPaths()) { GrammarParser::setFastPaths(on); }
  ~FastPathSwitch() { GrammarParser::setFastPaths(saved_); }
  // A copy would restore the setting a second time, at the end of its own lifetime.
  FastPathSwitch(const FastPathSwitch&) = delete;
  FastPathSwitch& operator=(const FastPathSwitch&) = delete;

 private:
  bool saved_;
};

// Texts as written, with their bytes outside printable ASCII escaped, so that a difference is visible.
std::string quotedText(std::string_view text) {
  std::string out = "\"";
  // Read as unsigned, since a negative char would be sign-extended and print as FFFFFFC3 where C3
  // is meant.
  for (unsigned char c : text) {
    // Control bytes must not come out raw: a line feed becomes \x0A, which keeps a quoted text on
    // one line for difference. The quote and the backslash are escaped too, so that the closing
    // quote and the escapes stay unambiguous.
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Absent text is a bare dash, while a present text is quoted: an empty one gives "" and a dash
// gives "-", so the three cannot be confused.
std::string shown(const std::optional<std::string>& text) {
  return text ? quotedText(*text) : "-";
}
// An optional string still goes to the overload above, because a non-template wins over a template
// when both match equally well.
template <class N>
std::string shown(const std::optional<N>& number) {
  return number ? std::to_string(*number) : "-";
}

// Declared ahead because the overloads are mutually recursive: a value may hold a URI, whose
// parameters are values again, or a record.
std::string shown(const Value& value);
std::string shown(const ParsedData& data);

// Entries appear in the map's iteration order, so a difference in that order counts as a
// divergence too.
std::string shown(const ParamMap& params) {
  std::string out = "{";
  for (const auto& [name, value] : params) out += name + "=" + shown(value) + ";";
  return out + "}";
}

std::string shown(const HeaderMap& headers) {
  std::string out = "{";
  for (const auto& [name, values] : headers) {
    out += name + ":";
    for (const std::string& v : values) out += quotedText(v) + ",";
    out += ";";
  }
  return out + "}";
}

std::string shown(const URI* uri) {
  if (!uri) return "no uri";
  return "uri(" + quotedText(uri->scheme()) + " " + shown(uri->user()) + " " + quotedText(uri->host()) + " " +
         shown(uri->port()) + " " + shown(uri->params()) + " " + shown(uri->headers()) + ")";
}

std::string shown(const NameAddrHeader* header) {
  if (!header) return "no name-addr";
  return "name-addr(" + shown(header->display_name()) + " " + shown(header->uri().get()) + " " +
         shown(header->params()) + ")";
}

std::string shown(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Text:
      return quotedText(value.text());
    case Value::Kind::Int:
      return std::to_string(value.asInt());
    case Value::Kind::Real: {
      char buf[40];
      // Seventeen significant digits tell any two different doubles apart; with fewer, two close
      // values could print alike and hide a divergence.
      std::snprintf(buf, sizeof buf, "%.17g", value.asReal());
      return buf;
    }
    case Value::Kind::Bool:
      return value.asBool() ? "true" : "false";
    case Value::Kind::List: {
      std::string out = "[";
      for (const Value& item : value.list()) out += shown(item) + ",";
      return out + "]";
    }
    case Value::Kind::Map: {
      std::string out = "{";
      for (const auto& [key, item] : value.map()) out += key + ":" + shown(item) + ",";
      return out + "}";
    }
    case Value::Kind::Uri:
      return shown(value.uri().get());
    case Value::Kind::NameAddr:
      return shown(value.nameAddr().get());
    case Value::Kind::Data:
      return shown(value.record());
  }
  // The switch has no default, so a compiler can warn about a kind without a case; this return
  // covers a value outside the enumeration.
  return "?";
}

// An absent map gives a dash and an empty one gives {}, which keeps the two apart.
std::string shown(const std::optional<ValueMap>& map) {
  if (!map) return "-";
  std::string out = "{";
  for (const auto& [key, item] : *map) out += key + ":" + shown(item) + ",";
  return out + "}";
}

// Every field of the record, one per line.
std::string shown(const ParsedData& d) {
  std::string out = "record{\n";
  // A field is written even when it is absent, for example "  host -", so that the same field
  // falls on the same line in both outcomes.
  auto field = [&](const char* name, const std::string& text) { out += std::string("  ") + name + " " + text + "\n"; };
  field("host", shown(d.host));
  field("port", shown(d.port));
  field("host_type", shown(d.host_type));
  field("cseq", shown(d.cseq));
  field("method_text", shown(d.method_text));
  field("reason_phrase", shown(d.reason_phrase));
  field("uri", shown(d.uri.get()));
  field("uri_headers", shown(d.uri_headers));
  field("uri_params", shown(d.uri_params));
  field("scheme", shown(d.scheme));
  field("user", shown(d.user));
  field("status_code", shown(d.status_code));
  // Three states are kept apart here: absent, true and false.
  field("stale", d.stale ? (*d.stale ? "true" : "false") : "-");
  field("algorithm", shown(d.algorithm));
  field("params", shown(d.params));
  field("header_entries", d.header_entries ? shown(Value(d.header_entries)) : "-");
  field("call_id", shown(d.call_id));
  field("display_name", shown(d.display_name));
  field("nonce", shown(d.nonce));
  field("from_tag", shown(d.from_tag));
  field("opaque", shown(d.opaque));
  field("password", shown(d.password));
  std::string qop;
  for (const std::string& q : d.qop) qop += quotedText(q) + ",";
  field("qop", qop);
  field("protocol", shown(d.protocol));
  field("realm", shown(d.realm));
  std::string auth;
  for (const auto& [name, value] : d.auth_params) auth += name + "=" + quotedText(value) + ";";
  field("auth_params", auth);
  field("expires", shown(d.expires));
  field("refresher", shown(d.refresher));
  field("reason", shown(d.reason));
  field("branch", shown(d.branch));
  field("tag", shown(d.tag));
  field("to_tag", shown(d.to_tag));
  field("state", shown(d.state));
  field("event", shown(d.event));
  field("uuid", shown(d.uuid));
  field("early_only", d.early_only ? "true" : "false");
  return out + "}";
}

std::string ruleOutcome(std::string_view text, std::string_view rule, bool fast) {
  // Must stand before the parse and live until the return. The parser's success, cursor, record
  // and errors are read only after parse has filled them.
  const FastPathSwitch paths(fast);
  GrammarParser parser;
  const Value value = parser.parse(text, rule);
  std::string out = std::string(parser.success ? "matched" : "failed") + " at " + std::to_string(parser.cursor()) +
                    "\nvalue " + shown(value) + "\n" + shown(parser.parsedData()) + "\n";
  for (const GrammarParserError& e : parser.errors())
    out += "error " + std::to_string(e.kind) + " at " + std::to_string(e.position) + ": " + e.message + "\n";
  // Placed last, so this optional line does not shift the lines before it.
  if (parser.firstRunFailed) out += "the first run failed where the rules match\n";
  return out;
}

std::string messageOutcome(std::string_view text, bool fast) {
  const FastPathSwitch paths(fast);
  const std::shared_ptr<IncomingMessage> m = parseMessage(text, nullptr);
  // If only one path refuses the text, the outcomes already differ on their first line.
  if (!m) return "refused\n";
  std::string out;
  auto field = [&](const char* name, const std::string& value) { out += std::string(name) + " " + value + "\n"; };
  // Only a request has this line; a response's outcome starts with the method field.
  if (auto* request = dynamic_cast<IncomingRequest*>(m.get())) field("ruri", shown(request->ruri.get()));
  field("method", m->method ? std::to_string(static_cast<int>(*m->method)) : "-");
  field("status", shown(m->status_code));
  field("reason", shown(m->reason_phrase));
  field("via_branch", shown(m->via_branch));
  field("call_id", quotedText(m->call_id));
  field("cseq", std::to_string(m->cseq));
  field("from", shown(m->from.get()));
  field("to", shown(m->to.get()));
  field("from_tag", shown(m->from_tag));
  field("to_tag", shown(m->to_tag));
  field("body", quotedText(m->body));
  field("session_expires", shown(m->session_expires));
  field("refresher", shown(m->session_expires_refresher));
  field("event", m->event ? shown(*m->event) : "-");
  field("replaces", m->replaces ? shown(*m->replaces) : "-");
  field("refer_to", shown(m->refer_to.get()));
  // The names are copied because parseHeader can remove entries, and the loop over them must not
  // walk m->headers while that changes.
  std::vector<std::string> names;
  for (const auto& [name, entries] : m->headers) {
    names.emplace_back(name);
    out += "header " + std::string(name) + "\n";
    // Listed before anything is parsed on demand, so this shows which entries the message parser
    // itself had already parsed.
    for (const HeaderEntry& entry : entries)
      out += "  " + quotedText(entry.raw) + " => " + (entry.parsed ? shown(*entry.parsed) : "unparsed") + "\n";
  }
  // Every filed value parsed on demand; a value that does not parse is removed, so from the last one back.
  for (const std::string& name : names) {
    // With three values the body sees 2, 1 and 0, and with none it never runs, so the unsigned
    // index does not wrap. Removing value 2 leaves 0 and 1 where they were.
    for (std::size_t i = m->getHeaders(name).size(); i-- > 0;) {
      const std::optional<Value> parsed = m->parseHeader(name, i);
      out += "on demand " + name + "[" + std::to_string(i) + "] " + (parsed ? shown(*parsed) : "none") + "\n";
    }
  }
  return out;
}

// The lines where the two outcomes differ (they have the same shape, line for line), else nothing.
std::string difference(const std::string& what, const std::string& fast, const std::string& plain) {
  if (fast == plain) return {};
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    // A final line break adds no empty line: "a\n" gives one line, while "a\n\nb" gives three.
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t end = text.find('\n', pos);
      out.push_back(text.substr(pos, end - pos));
      pos = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  };
  const std::vector<std::string> a = lines(fast), b = lines(plain);
  std::string out = what + "\n";
  // Runs to the longer text and fills the shorter with "(none)". Only differing lines count
  // towards the limit of eight, so "refused" against a long outcome reports eight pairs and stops.
  for (std::size_t i = 0, shown = 0; i < std::max(a.size(), b.size()) && shown < 8; ++i) {
    const std::string x = i < a.size() ? a[i] : "(none)", y = i < b.size() ? b[i] : "(none)";
    if (x == y) continue;
    out += "  fast paths:  " + x + "\n  plain rules: " + y + "\n";
    ++shown;
  }
  return out;
}

}  // namespace

std::string valueText(const Value& value) { return shown(value); }

// The two outcomes may be evaluated in either order, since each one sets and restores the setting
// itself.
std::string ruleDivergence(std::string_view text, std::string_view rule) {
  return difference(std::string(rule) + " on " + quotedText(text), ruleOutcome(text, rule, true),
                    ruleOutcome(text, rule, false));
}

// A message files and finds its headers by canonical name through the allocation-free `headerizedView`;
// it must name every header as `headerize` does.
std::string headerNameDivergence(std::string_view text) {
  std::string out;
  // Starting at the first line break skips the start line. The walk does not stop at the blank
  // line, so body lines are compared too; a line without a colon counts as a name in full.
  std::size_t pos = text.find("\r\n");
  while (pos != std::string_view::npos && pos + 2 < text.size()) {
    const std::size_t end = text.find("\r\n", pos + 2);
    const std::string_view line = text.substr(pos + 2, end == std::string_view::npos ? end : end - pos - 2);
    const std::string_view name = line.substr(0, line.find(':'));
    // The view may point into this buffer, so the buffer has to last as long as the view does.
    std::string buffer;
    const std::string_view viewed = headerizedView(name, buffer);
    if (viewed != headerize(name))
      out += "header name " + quotedText(name) + ": " + quotedText(viewed) + " but " + quotedText(headerize(name)) + "\n";
    pos = end;
  }
  return out;
}

std::string messageDivergence(std::string_view text) {
  return headerNameDivergence(text) +
         difference("message " + quotedText(text), messageOutcome(text, true), messageOutcome(text, false));
}

std::string fuzzInputDivergence(std::string_view input) {
  if (input.empty()) return {};
  const auto& names = GrammarParser::startRuleNames();
  // Unsigned, so byte 0xFF picks 255 and not a negative index. With N start rules, bytes 0 to N-1
  // pick a rule and the others pick the whole message.
  const unsigned char pick = static_cast<unsigned char>(input[0]);
  const std::string_view text = input.substr(1);
  if (pick >= names.size()) return messageDivergence(text);
  return ruleDivergence(text, names[pick]);
}

}  // namespace varrow::test

#include "varrow/grammar_parser/grammar_parser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "varrow/grammar_parser/start_rules.h"

namespace varrow {

const char* const kTokenDisplayNames[29] = {
    "'\\r\\n'",   "DIGIT",      "ALPHA",         "OCTET",       "DQUOTE",           "' '",
    "'\\t'",      "alphanum",   "reserved",      "mark",        "'%'",              "UTF8_CONT",
    "'\\'",       "uri_scheme", "user_unreserved", "h16",       "param_unreserved", "hnv_unreserved",
    "'INVITE'",   "'ACK'",      "'OPTIONS'",     "'BYE'",       "'CANCEL'",         "'REGISTER'",
    "'SUBSCRIBE'", "'NOTIFY'",  "'REFER'",       "uuid",        "'early-only'"};

// The memo: one open-addressing table keyed by (rule, start position). Most parses never switch a memo on;
// those that do store many small entries, so the table keeps its slots between parses instead of allocating
// a node per entry.
struct GrammarParser::MemoTable {
  struct Slot {
    std::uint64_t key = 0;
    Value value;
    int end = 0;
    bool success = false;
    bool used = false;
  };
  std::vector<Slot> slots = std::vector<Slot>(64);
  std::vector<std::uint32_t> usedSlots;  // so that clearing touches only what was stored
  std::size_t count = 0;

  static std::size_t hash(std::uint64_t key) { return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20); }
  Slot* find(std::uint64_t key) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      if (!slots[i].used) return nullptr;
      if (slots[i].key == key) return &slots[i];
    }
  }
  void put(std::uint64_t key, const Value& value, int end, bool success) {
    if ((count + 1) * 2 > slots.size()) grow();
    const std::size_t mask = slots.size() - 1;
    std::size_t i = hash(key) & mask;
    while (slots[i].used && slots[i].key != key) i = (i + 1) & mask;
    if (!slots[i].used) {
      ++count;
      usedSlots.push_back(static_cast<std::uint32_t>(i));
    }
    slots[i].key = key;
    slots[i].value = value;
    slots[i].end = end;
    slots[i].success = success;
    slots[i].used = true;
  }
  void grow() {
    std::vector<Slot> old(slots.size() * 2);
    old.swap(slots);
    count = 0;
    usedSlots.clear();
    for (Slot& s : old)
      if (s.used) put(s.key, s.value, s.end, s.success);
  }
  void clear() {
    for (std::uint32_t i : usedSlots) slots[i] = Slot{};
    usedSlots.clear();
    count = 0;
  }
};

namespace {
// Tables given back by finished parsers, for the next parser of this thread.
std::vector<std::unique_ptr<GrammarParser::MemoTable>>& spareMemoTables() {
  thread_local std::vector<std::unique_ptr<GrammarParser::MemoTable>> spare;
  return spare;
}
}  // namespace

GrammarParser::GrammarParser() : _parsedData(makeParsedData()) { reset(); }

GrammarParser& GrammarParser::threadParser() {
  // The spare tables are made first, so that they outlive the parser, whose destructor hands its table back.
  spareMemoTables();
  thread_local GrammarParser parser;
  return parser;
}

GrammarParser::~GrammarParser() {
  if (!_memo) return;
  _memo->clear();
  auto& spare = spareMemoTables();
  // A table that grew for one huge input is let go rather than kept for ever.
  if (spare.size() < 4 && _memo->slots.size() <= 4096) spare.push_back(std::move(_memo));
}

Value GrammarParser::parse(std::string_view text, std::string_view startRule) {
  // Positions are ints; a text beyond that range is no SIP text we could ever accept.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) text = {};
  _input = text;
  _inputLen = static_cast<int>(text.size());
  _plain = !fastPaths();
  reset();
  const StartRule* rule = findStartRule(startRule);
  if (!rule) throw std::invalid_argument("Invalid rule name: " + std::string(startRule) + ".");
  return run(*rule);
}

Value GrammarParser::parseWithFreshRecord(std::string_view text, const StartRule& rule) {
  _plain = !fastPaths();
  // A record that nobody else holds is emptied in place rather than allocated again.
  if (!_freshRecord) {
    if (_parsedData.use_count() == 1 && !_plain)
      _parsedData->clear();
    else
      _parsedData = makeParsedData();
    _freshRecord = true;
  }
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) text = {};
  _input = text;
  _inputLen = static_cast<int>(text.size());
  reset();
  return run(rule);
}

Value GrammarParser::run(const StartRule& rule) {
  _startRule = rule.name;
  _sipUriStart = rule.name == "SIP_URI";
  _collect = true;
  firstRunFailed = false;
  if (_freshRecord && !_plain) {
    // The first run records no failures. Most texts parse; one that does not is parsed again from a fresh
    // record with the failures recorded, which gives exactly the report, value and record of a single
    // recording run.
    _freshRecord = false;
    _report = false;
    Value value = (this->*(rule.fn))();
    _report = true;
    if (success) return value;
    _parsedData = makeParsedData();
    reset();
    _collect = true;
    Value again = (this->*(rule.fn))();
    firstRunFailed = success;
    return again;
  }
  _freshRecord = false;
  _report = true;
  return (this->*(rule.fn))();
}

void GrammarParser::reset() {
  _cursor = 0;
  // Every mark back to none and every memo off: positions of this input stay below the next epoch. The
  // plain path clears them instead.
  if (_plain || _nextEpoch > std::numeric_limits<std::int32_t>::max() - _inputLen - 1) {
    std::memset(_memoMarks, 0, sizeof _memoMarks);
    std::memset(_memoOnEpoch, 0, sizeof _memoOnEpoch);
    _nextEpoch = 1;
  }
  _epoch = _nextEpoch;
  _nextEpoch = _epoch + _inputLen + 1;
  if (_memo) _memo->clear();
  _ch = -1;
  _expectedNames.clear();
  _failurePos = -1;
  _startPos = 0;
  _testing = -1;
  _tokenNumber = -1;
  _tokenStartPos = -1;
  _commentDepth = 0;
  _wantHost = false;  // a parse that ended in an exception may have left it set
  if (_inputLen > 0) _ch = static_cast<unsigned char>(_input[0]);
  success = true;
}

std::vector<GrammarParserError> GrammarParser::errors() const {
  if (success || _failurePos < _cursor) return {};
  std::string found;
  if (_failurePos < _inputLen) {
    const int byte = static_cast<unsigned char>(_input[_failurePos]);
    found = "'";
    if (byte == 9)
      found += "\\t";
    else if (byte == 10)
      found += "\\n";
    else if (byte == 13)
      found += "\\r";
    else
      found += _charValue(byte).text();
    found += "'";
  } else {
    found = "end of file";
  }
  GrammarParserError error;
  error.position = error.start = _failurePos;
  const bool unnamed = std::any_of(_expectedNames.begin(), _expectedNames.end(), [](const char* s) { return !s; });
  if (unnamed) {
    error.kind = 4;
    error.message = "Unexpected " + found;
  } else {
    std::vector<std::string_view> names(_expectedNames.begin(), _expectedNames.end());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) joined += ", ";
      joined += names[i];
    }
    error.kind = 1;
    error.message = "Expected " + joined + " but found " + found;
  }
  return {error};
}

std::optional<std::int64_t> GrammarParser::parseDecimal(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  // Eighteen digits cannot pass the range: only past them is each step checked (a division, which would
  // cost more than the rest of the loop).
  const std::size_t unchecked = std::min<std::size_t>(digits.size(), 18);
  for (std::size_t i = 0; i < unchecked; ++i) {
    const char c = digits[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  for (std::size_t i = unchecked; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c < '0' || c > '9') return std::nullopt;
    const int d = c - '0';
    if (value > (std::numeric_limits<std::int64_t>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::int64_t GrammarParser::parseInt(std::string_view digits) { return parseDecimal(digits).value_or(0); }

// ---- Primitives.

Value GrammarParser::_charValue(int byte) {
  if (byte < 0x80) return Value(std::string(1, static_cast<char>(byte)));
  // The character U+0080..U+00FF, written in UTF-8.
  std::string s;
  s += static_cast<char>(0xC0 | (byte >> 6));
  s += static_cast<char>(0x80 | (byte & 0x3F));
  return Value(std::move(s));
}

bool GrammarParser::_matchLiteralBytes(std::string_view literal, bool ignoreCase) {
  const int n = static_cast<int>(literal.size());
  if (_inputLen - _cursor < n) {
    success = false;
    return false;
  }
  const char* in = _input.data() + _cursor;
  for (int i = 0; i < n; ++i) {
    const unsigned char a = static_cast<unsigned char>(literal[i]);
    const unsigned char b = static_cast<unsigned char>(in[i]);
    if (a == b) continue;
    // Equal without regard to case only when both are the same letter.
    const unsigned folded = a | 0x20u;
    if (!ignoreCase || folded != (b | 0x20u) || folded - 'a' > 'z' - 'a') {
      success = false;
      return false;
    }
  }
  _advance(n);
  success = true;
  return true;
}

Value GrammarParser::_matchMapping(int low, int high, const bool* flags) {
  if (_ch < low || _ch > high || !flags[_ch - low]) return _fail();
  const int byte = _ch;
  _advance(1);
  success = true;
  return _collect ? _charValue(byte) : Value();
}

void GrammarParser::_failure(Expect expect) {
  if (!_report || _cursor < _failurePos) return;
  if (_cursor > _failurePos) {
    _expectedNames.clear();
    _failurePos = _cursor;
  }
  if (_tokenNumber >= 0) {
    _expectedNames.push_back(kTokenDisplayNames[_tokenNumber]);
    return;
  }
  _expectedNames.insert(_expectedNames.end(), expect.begin(), expect.end());
}


bool GrammarParser::_getFromCache(Rule rule, Value& out) {
  if (_memoOnEpoch[rule] != _epoch) {
    _memoOnEpoch[rule] = _epoch;
    return false;
  }
  if (!_memo) return false;
  const MemoTable::Slot* slot = _memo->find((static_cast<std::uint64_t>(rule) << 32) | static_cast<std::uint32_t>(_cursor));
  if (!slot) return false;
  _setCursor(slot->end);
  success = slot->success;
  out = slot->value;
  return true;
}

void GrammarParser::_addToCache(const Value& value, int start, Rule rule) {
  if (!_memo) {
    auto& spare = spareMemoTables();
    if (spare.empty()) {
      _memo = std::make_unique<MemoTable>();
    } else {
      _memo = std::move(spare.back());
      spare.pop_back();
    }
  }
  _memo->put((static_cast<std::uint64_t>(rule) << 32) | static_cast<std::uint32_t>(start), value, _cursor, success);
}

int GrammarParser::_scanEscaped(int pos, const CharSet& set) const {
  for (;;) {
    pos = set.span(_input, pos);
    if (_byte(pos) != '%' || !cs::hexdig.has(_byte(pos + 1)) || !cs::hexdig.has(_byte(pos + 2))) return pos;
    pos += 3;
  }
}

Value GrammarParser::_hostResult() {
  if (!_collect && !_wantHost) return Value();
  const ParsedData& d = *_parsedData;
  return hostMap(d.host_type.value_or(""), d.host.value_or(""));
}

}  // namespace varrow

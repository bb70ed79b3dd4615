#include "data_sources/json_in_steps.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>

namespace tolvane {
namespace {

qint64 stepsTaken = 0;

// Resumes the coroutine from the event loop's queue: what was posted, timers and input go first.
struct NextTurn {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
  }
  void await_resume() const noexcept {}
};

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the value that starts at `p` ends, judged by its brackets and strings only (its pieces are parsed
// strictly later); null when it does not end before `end`.
const char* valueEnd(const char* p, const char* end) {
  if (p == end) return nullptr;
  if (*p == '"') {
    for (++p; p < end; ++p) {
      if (*p == '\\') ++p;
      else if (*p == '"') return p + 1;
    }
    return nullptr;
  }
  if (*p == '{' || *p == '[') {
    int depth = 0;
    bool inString = false;
    for (; p < end; ++p) {
      const char c = *p;
      if (inString) {
        if (c == '\\') ++p;
        else if (c == '"') inString = false;
      } else if (c == '"') {
        inString = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return p + 1;
      }
    }
    return nullptr;
  }
  while (p < end && *p != ',' && *p != '}' && *p != ']' && !isJsonSpace(*p)) ++p;
  return p;
}

struct JsonStepReader {
  const char* p;
  const char* end;
  qsizetype sinceStep = 0;

  void skipSpace() {
    while (p < end && isJsonSpace(*p)) ++p;
  }
  bool take(char c) {
    skipSpace();
    if (p == end || *p != c) return false;
    ++p;
    return true;
  }
  // A piece of `size` bytes was read: the loop gets its turn once a step's worth has been.
  QCoro::Task<> read(qsizetype size) {
    sinceStep += size;
    if (sinceStep < kJsonStepBytes) co_return;
    sinceStep = 0;
    ++stepsTaken;
    co_await NextTurn{};
  }
};

// Reads the value at the reader's place into `out`. A container too large for one step is read member by
// member; anything smaller goes to the JSON parser whole.
QCoro::Task<bool> readJsonValue(JsonStepReader& r, Json& out) {
  r.skipSpace();
  const char* stop = valueEnd(r.p, r.end);
  if (!stop) co_return false;
  const qsizetype size = stop - r.p;
  const char open = *r.p;
  if (size < kJsonStepBytes / 4 || (open != '{' && open != '[')) {
    out = Json::parse(r.p, stop, nullptr, false);
    if (out.is_discarded()) co_return false;
    r.p = stop;
    co_await r.read(size);
    co_return true;
  }
  ++r.p;
  const char close = open == '[' ? ']' : '}';
  out = open == '[' ? Json::array() : Json::object();
  if (r.take(close)) co_return true;
  for (;;) {
    if (open == '[') {
      Json item;
      if (!co_await readJsonValue(r, item)) co_return false;
      out.push_back(std::move(item));
    } else {
      r.skipSpace();
      const char* keyEnd = r.p < r.end && *r.p == '"' ? valueEnd(r.p, r.end) : nullptr;
      if (!keyEnd) co_return false;
      const Json key = Json::parse(r.p, keyEnd, nullptr, false);
      if (!key.is_string()) co_return false;
      r.p = keyEnd;
      if (!r.take(':')) co_return false;
      Json value;
      if (!co_await readJsonValue(r, value)) co_return false;
      // As the parser does: a repeated key keeps its first place and takes the last value.
      out[key.get<std::string>()] = std::move(value);
    }
    if (r.take(',')) continue;
    co_return r.take(close);
  }
}

}  // namespace

QCoro::Task<Json> parseJsonInSteps(QByteArray text) {
  if (text.size() <= kJsonStepBytes) co_return Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
  JsonStepReader reader{text.constData(), text.constData() + text.size()};
  Json out;
  const bool read = co_await readJsonValue(reader, out);
  reader.skipSpace();
  if (!read || reader.p != reader.end) co_return Json(Json::value_t::discarded);
  co_return out;
}

qint64 jsonStepsTaken() { return stepsTaken; }

}  // namespace tolvane

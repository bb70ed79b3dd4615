// How parse time and memory grow with the shape of a message: 1 to 10,000 repeated header lines, list
// values or parameters, each parsed by our message parser and by libosip2 on the same text. "per_item" is
// the time per repeated item: it stays flat when the parse is linear. "mem_per_byte" is the heap the parsed
// message holds per byte of its text.
//
//   build/default/bench/grammar/growth_bench [--benchmark_filter=record_route]

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <osipparser2/osip_message.h>
#include <osipparser2/osip_parser.h>

#include <functional>
#include <string>

#include "varrow/message/message_parser.h"

namespace {

struct Shape {
  const char* name;
  // The message with `n` items: the text before, one item per index, the text after.
  std::string head;
  std::function<std::string(int)> item;
  std::string tail;
};

const std::string kStart =
    "INVITE sip:bob@example.com SIP/2.0\r\n"
    "Via: SIP/2.0/TCP client.example.com:5060;branch=z9hG4bK74bf9\r\n"
    "Max-Forwards: 70\r\n"
    "To: <sip:bob@example.com>\r\n"
    "Call-ID: 3848276298220188511@client.example.com\r\n"
    "CSeq: 1 INVITE\r\n";
const std::string kFrom = "From: <sip:alice@example.com>;tag=9fxced76sl\r\n";
const std::string kEnd = "Content-Length: 0\r\n\r\n";

std::string num(int i) { return std::to_string(i); }

const Shape kShapes[] = {
    {"record_route_lines", kStart + kFrom,
     [](int i) { return "Record-Route: <sip:p" + num(i) + ".example.com;lr>\r\n"; }, kEnd},
    {"contact_lines", kStart + kFrom,
     [](int i) { return "Contact: <sip:u" + num(i) + "@192.0.2.1:5060;transport=tcp>;expires=60\r\n"; }, kEnd},
    {"via_lines", kStart + kFrom,
     [](int i) { return "Via: SIP/2.0/TCP p" + num(i) + ".example.com:5060;branch=z9hG4bK" + num(i) + "\r\n"; },
     kEnd},
    {"from_params", kStart + "From: <sip:alice@example.com>;tag=9fxced76sl",
     [](int i) { return ";p" + num(i) + "=v"; }, "\r\n" + kEnd},
    {"record_route_commas", kStart + kFrom + "Record-Route: <sip:p0.example.com;lr>",
     [](int i) { return ",<sip:p" + num(i + 1) + ".example.com;lr>"; }, "\r\n" + kEnd},
    {"contact_params", kStart + kFrom + "Contact: <sip:alice@192.0.2.1>",
     [](int i) { return ";p" + num(i) + "=v"; }, "\r\n" + kEnd},
    {"uri_params", kStart + kFrom + "Contact: <sip:alice@192.0.2.1",
     [](int i) { return ";u" + num(i) + "=v"; }, ">\r\n" + kEnd},
    {"header_names", kStart + kFrom, [](int i) { return "X-Header-" + num(i) + ": value\r\n"; }, kEnd},
    {"via_params", "INVITE sip:bob@example.com SIP/2.0\r\nVia: SIP/2.0/TCP client.example.com:5060;branch=z9hG4bK74bf9",
     [](int i) { return ";v" + num(i) + "=x"; },
     "\r\nMax-Forwards: 70\r\nTo: <sip:bob@example.com>\r\nCall-ID: 38482762@client.example.com\r\nCSeq: 1 INVITE\r\n" +
         kFrom + kEnd},
    {"challenge_params", kStart + kFrom + "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"abc\"",
     [](int i) { return ", p" + num(i) + "=\"v\""; }, "\r\n" + kEnd},
    {"content_type_params", kStart + kFrom + "Content-Type: application/sdp",
     [](int i) { return ";p" + num(i) + "=v"; }, "\r\n" + kEnd},
    {"quoted_pairs", kStart + "From: \"",
     [](int) { return std::string("A\\\"b "); }, "\" <sip:alice@example.com>;tag=9fxced76sl\r\n" + kEnd},
    {"display_name_words", kStart + "From: \"",
     [](int) { return std::string("Alice Example "); }, "\" <sip:alice@example.com>;tag=9fxced76sl\r\n" + kEnd},
};

std::string messageOf(const Shape& shape, int n) {
  std::string text = shape.head;
  for (int i = 0; i < n; ++i) text += shape.item(i);
  return text + shape.tail;
}

std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

struct Varrow {
  static bool parse(const std::string& text, const std::function<void()>& whileHeld) {
    auto message = varrow::parseMessage(text, nullptr);
    if (!message) return false;
    whileHeld();
    return true;
  }
};

struct Osip {
  static bool parse(const std::string& text, const std::function<void()>& whileHeld) {
    osip_message_t* message = nullptr;
    osip_message_init(&message);
    const bool ok = osip_message_parse(message, text.data(), text.size()) == 0;
    if (ok) whileHeld();
    osip_message_free(message);
    return ok;
  }
};

template <class Parser>
void BM_Growth(benchmark::State& state, const Shape& shape) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = messageOf(shape, n);
  const auto nothing = [] {};
  for (auto _ : state)
    if (!Parser::parse(text, nothing)) state.SkipWithError("the message was refused");
  // Once more outside the timing, to see what the parsed message holds.
  const std::size_t before = heapInUse();
  std::size_t held = 0;
  Parser::parse(text, [&] { held = heapInUse() - before; });
  state.counters["per_item"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["mem_per_byte"] = static_cast<double>(held) / static_cast<double>(text.size());
  state.counters["bytes"] = static_cast<double>(text.size());
}

}  // namespace

int main(int argc, char** argv) {
  // glibc hands heap above 128 KiB back to the system after every parse and faults it in again on the
  // next; on a virtual machine that costs more than the parse itself and hides how the parsers grow. Both
  // parsers run with the memory kept.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest it takes
  parser_init();
  for (const Shape& shape : kShapes) {
    benchmark::RegisterBenchmark((std::string("varrow/") + shape.name).c_str(), BM_Growth<Varrow>, shape)
        ->RangeMultiplier(10)->Range(1, 10000)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("osip2/") + shape.name).c_str(), BM_Growth<Osip>, shape)
        ->RangeMultiplier(10)->Range(1, 10000)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

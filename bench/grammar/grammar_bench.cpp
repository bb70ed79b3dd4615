// Parsing real-world SIP messages with our message parser and with libosip2, per message, and the growth of
// our parse time with the length of one header (it should be linear). The closing table gives the ratio per
// message and the pages each parser faults in per parse: a large message must not give its heap back to the
// system after every parse only to fault it in again on the next.
//
// And the fifty messages of server_messages/, as the registrar and the PBX behind it sent them to the client
// in the end-to-end call cases (challenges, registrations, provisional and final answers, requests with and
// without SDP, NOTIFYs): `varrow/server_messages` and `osip2/server_messages` parse all fifty an iteration,
// and the closing line gives the medians per message of rounds that alternate the two parsers, and the median
// of the rounds' ratios.
//
//   build/default/bench/grammar/grammar_bench

#include <benchmark/benchmark.h>

#include <osipparser2/osip_message.h>
#include <osipparser2/osip_parser.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "varrow/message/heap_sizing.h"
#include "varrow/message/message_parser.h"

namespace {

const std::map<std::string, std::string>& messages() {
  static const std::map<std::string, std::string> m = [] {
    std::map<std::string, std::string> out;
    const std::string sdp =
        "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
        "a=msid-semantic: WMS stream\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111 0 8 101\r\nc=IN IP4 0.0.0.0\r\n"
        "a=rtcp:9 IN IP4 0.0.0.0\r\na=ice-ufrag:Zq3F\r\na=ice-pwd:8kz0Zb0Kq1nS0cK6bI0tJj1m\r\n"
        "a=fingerprint:sha-256 3B:6A:1C:0E:9F:4D:2A:77:11:90:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45\r\n"
        "a=setup:actpass\r\na=mid:0\r\na=sendrecv\r\na=rtcp-mux\r\na=rtpmap:111 opus/48000/2\r\n"
        "a=fmtp:111 minptime=10;useinbandfec=1\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"
        "a=rtpmap:101 telephone-event/8000\r\na=candidate:1 1 udp 2122260223 192.0.2.10 51820 typ host\r\n";
    out["invite_sdp"] =
        "INVITE sip:+15551234567@pbx.example.com;user=phone SIP/2.0\r\n"
        "Via: SIP/2.0/WSS df7jal23ls0d.invalid;branch=z9hG4bK5612093;rport\r\n"
        "Max-Forwards: 69\r\n"
        "To: <sip:+15551234567@pbx.example.com;user=phone>\r\n"
        "From: \"Alice Example\" <sip:alice@pbx.example.com>;tag=f9m3b2k1q0\r\n"
        "Call-ID: h6d2kvq0ttl4m1c9xq2a\r\n"
        "CSeq: 6412 INVITE\r\n"
        "Contact: <sip:k2l9d0c1@df7jal23ls0d.invalid;transport=ws;ob>;+sip.instance=\"<urn:uuid:1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f>\"\r\n"
        "Content-Type: application/sdp\r\n"
        "Session-Expires: 90;refresher=uac\r\n"
        "Allow: INVITE,ACK,CANCEL,BYE,UPDATE,MESSAGE,OPTIONS,REFER,INFO,NOTIFY\r\n"
        "Supported: timer,ice,replaces,outbound\r\n"
        "User-Agent: varrow v0.5.3\r\n"
        "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    out["challenge_401"] =
        "SIP/2.0 401 Unauthorized\r\n"
        "Via: SIP/2.0/WSS df7jal23ls0d.invalid;branch=z9hG4bK3984412;rport=51532;received=198.51.100.7\r\n"
        "To: <sip:alice@pbx.example.com>;tag=a7c1e4e0b4d1b5c6d2f2b7c8a3e9d0f1.8a2b\r\n"
        "From: <sip:alice@pbx.example.com>;tag=0q1w2e3r4t\r\n"
        "Call-ID: abcde0123456789012345\r\n"
        "CSeq: 17 REGISTER\r\n"
        "WWW-Authenticate: Digest realm=\"pbx.example.com\", nonce=\"Y2hhbGxlbmdlLW5vbmNlLTE3MDAwMDAwMDA=\", "
        "qop=\"auth,auth-int\", algorithm=MD5, opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", stale=FALSE\r\n"
        "Server: kamailio (5.6.3 (x86_64/linux))\r\n"
        "Content-Length: 0\r\n\r\n";
    out["ok_register_contacts"] =
        "SIP/2.0 200 OK\r\n"
        "Via: SIP/2.0/WSS df7jal23ls0d.invalid;branch=z9hG4bK3984413;rport=51532;received=198.51.100.7\r\n"
        "To: <sip:alice@pbx.example.com>;tag=a7c1e4e0b4d1b5c6d2f2b7c8a3e9d0f1.9c3d\r\n"
        "From: <sip:alice@pbx.example.com>;tag=0q1w2e3r4t\r\n"
        "Call-ID: abcde0123456789012345\r\n"
        "CSeq: 18 REGISTER\r\n"
        "Contact: <sip:k2l9d0c1@df7jal23ls0d.invalid;transport=ws>;expires=600;+sip.instance=\"<urn:uuid:1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f>\";reg-id=1, "
        "<sip:alice@192.0.2.44:5060;transport=udp>;expires=3412;q=0.5, "
        "<sip:alice@[2001:db8::44]:5061;transport=tls>;expires=1200\r\n"
        "Contact: \"Desk phone\" <sip:alice@desk.example.com;transport=tcp>;expires=180;q=0.9\r\n"
        "Server: kamailio (5.6.3 (x86_64/linux))\r\n"
        "Content-Length: 0\r\n\r\n";
    const std::string dialogInfo =
        "<?xml version=\"1.0\"?>\r\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"3\" "
        "state=\"full\" entity=\"sip:alice@pbx.example.com\">\r\n<dialog id=\"as7d900as8\" call-id=\"a84b4c76e66710\" "
        "local-tag=\"1928301774\" remote-tag=\"456\" direction=\"initiator\">\r\n<state>confirmed</state>\r\n"
        "</dialog>\r\n</dialog-info>\r\n";
    out["notify_body"] =
        "NOTIFY sip:k2l9d0c1@df7jal23ls0d.invalid;transport=ws SIP/2.0\r\n"
        "Via: SIP/2.0/WSS 203.0.113.5:443;branch=z9hG4bK9fe3.2b71a0d4000000000000000000000000.0\r\n"
        "To: <sip:alice@pbx.example.com>;tag=7h2k5m9p0q\r\n"
        "From: <sip:alice@pbx.example.com>;tag=b5d6c3f2e1a0\r\n"
        "CSeq: 4 NOTIFY\r\n"
        "Call-ID: 6f2d0e1c9b8a7f6e5d4c3b2a\r\n"
        "Max-Forwards: 70\r\n"
        "Content-Type: application/dialog-info+xml\r\n"
        "Event: dialog\r\n"
        "Subscription-State: active;expires=3600\r\n"
        "Contact: <sip:203.0.113.5:443;transport=ws>\r\n"
        "Content-Length: " + std::to_string(dialogInfo.size()) + "\r\n\r\n" + dialogInfo;
    // A message of a thousand header lines, as a proxy chain and a registrar's binding list make them.
    std::string large = "SIP/2.0 200 OK\r\n"
        "Via: SIP/2.0/WSS df7jal23ls0d.invalid;branch=z9hG4bK3984413;rport=51532;received=198.51.100.7\r\n"
        "To: <sip:alice@pbx.example.com>;tag=a7c1e4e0b4d1b5c6d2f2b7c8a3e9d0f1.9c3d\r\n"
        "From: <sip:alice@pbx.example.com>;tag=0q1w2e3r4t\r\n"
        "Call-ID: abcde0123456789012345\r\n"
        "CSeq: 18 REGISTER\r\n";
    for (int i = 0; i < 500; ++i) {
      const std::string n = std::to_string(i);
      large += "Record-Route: <sip:p" + n + ".pbx.example.com;lr;transport=tcp>\r\n";
      large += "Contact: <sip:u" + n + "@192.0.2." + std::to_string(i % 250) + ":5060;transport=tcp>;expires=600\r\n";
    }
    out["large_1000_lines"] = large + "Content-Length: 0\r\n\r\n";
    return out;
  }();
  return m;
}

// The fifty server messages, byte for byte as they were received, in the order of their file names.
const std::vector<std::string>& serverMessages() {
  static const std::vector<std::string> all = [] {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(TOLVANE_SERVER_MESSAGES))
      if (entry.path().extension() == ".sip") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      out.push_back(text.str());
    }
    return out;
  }();
  return all;
}

bool parseWithVarrow(const std::string& text) {
  auto message = varrow::parseMessage(text, nullptr);
  benchmark::DoNotOptimize(message);
  return message != nullptr;
}

bool parseWithOsip(const std::string& text) {
  osip_message_t* message = nullptr;
  osip_message_init(&message);
  const bool parsed = osip_message_parse(message, text.data(), text.size()) == 0;
  benchmark::DoNotOptimize(message);
  osip_message_free(message);
  return parsed;
}

template <bool (*parse)(const std::string&)>
void BM_ServerMessages(benchmark::State& state) {
  const auto& all = serverMessages();
  if (all.size() != 50) return state.SkipWithError("server_messages/ does not hold the fifty messages");
  for (auto _ : state)
    for (const std::string& text : all)
      if (!parse(text)) return state.SkipWithError("a server message was refused");
  // Seconds a message (printed with its SI prefix: "2.3u" is 2.3 us).
  state.counters["a_message"] = benchmark::Counter(double(state.iterations() * all.size()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ServerMessages<parseWithVarrow>)->Name("varrow/server_messages");
BENCHMARK(BM_ServerMessages<parseWithOsip>)->Name("osip2/server_messages");

// Seconds a message of one pass over the fifty, `passes` times.
template <bool (*parse)(const std::string&)>
double secondsPerServerMessage(int passes) {
  const auto& all = serverMessages();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i)
    for (const std::string& text : all) parse(text);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / passes / all.size();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_Varrow(benchmark::State& state, const std::string& name) {
  const std::string& text = messages().at(name);
  for (auto _ : state) {
    auto message = varrow::parseMessage(text, nullptr);
    if (!message) state.SkipWithError("varrow refused the message");
    benchmark::DoNotOptimize(message);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Osip(benchmark::State& state, const std::string& name) {
  const std::string& text = messages().at(name);
  for (auto _ : state) {
    osip_message_t* message = nullptr;
    osip_message_init(&message);
    if (osip_message_parse(message, text.data(), text.size()) != 0) state.SkipWithError("libosip2 refused the message");
    benchmark::DoNotOptimize(message);
    osip_message_free(message);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// An INVITE whose From display name and parameters grow with the argument: parse time should grow linearly.
void BM_VarrowLongHeader(benchmark::State& state) {
  std::string from = "From: \"";
  for (int i = 0; i < state.range(0); ++i) from += "Alice Example ";
  from += "\" <sip:alice@pbx.example.com>";
  for (int i = 0; i < state.range(0); ++i) from += ";p" + std::to_string(i) + "=v";
  from += ";tag=f9m3b2k1q0\r\n";
  std::string text = messages().at("invite_sdp");
  const auto at = text.find("From: ");
  text.replace(at, text.find("\r\n", at) + 2 - at, from);
  for (auto _ : state) {
    auto message = varrow::parseMessage(text, nullptr);
    if (!message) state.SkipWithError("varrow refused the message");
    benchmark::DoNotOptimize(message);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_VarrowLongHeader)->RangeMultiplier(2)->Range(16, 256)->Complexity(benchmark::oN);

double secondsPerParse(bool ours, const std::string& text, int rounds) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    if (ours) {
      benchmark::DoNotOptimize(varrow::parseMessage(text, nullptr));
    } else {
      osip_message_t* message = nullptr;
      osip_message_init(&message);
      osip_message_parse(message, text.data(), text.size());
      osip_message_free(message);
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double faultsPerParse(bool ours, const std::string& text, int rounds) {
  secondsPerParse(ours, text, 1);
  const long before = minorFaults();
  secondsPerParse(ours, text, rounds);
  return double(minorFaults() - before) / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  // The heap as the program sizes it at start-up.
  varrow::keepFreedHeapForMessages();
  parser_init();
  for (const auto& [name, text] : messages()) {
    benchmark::RegisterBenchmark(("varrow/" + name).c_str(), BM_Varrow, name);
    benchmark::RegisterBenchmark(("osip2/" + name).c_str(), BM_Osip, name);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The ratio per message, measured back to back (below 1: ours is faster). Each parser parses the message
  // a tenth of the rounds untimed first: the first parser timed on a message otherwise pays alone for
  // whatever the runs before left cold (the 401 challenge, timed first, read 0.60 where warm runs read 0.45).
  std::printf("\n%-24s %14s %14s %8s %16s %16s\n", "message", "varrow us", "libosip2 us", "ratio",
              "varrow faults", "libosip2 faults");
  for (const auto& [name, text] : messages()) {
    const int rounds = text.size() > 10000 ? 100 : 3000;
    secondsPerParse(true, text, rounds / 10);
    const double ours = secondsPerParse(true, text, rounds);
    secondsPerParse(false, text, rounds / 10);
    const double theirs = secondsPerParse(false, text, rounds);
    std::printf("%-24s %14.2f %14.2f %8.2f %16.1f %16.1f\n", name.c_str(), ours * 1e6, theirs * 1e6, ours / theirs,
                faultsPerParse(true, text, 20), faultsPerParse(false, text, 20));
  }
  // Rounds alternate the parsers, so that a moment's slowdown of the machine falls on both of a round.
  std::vector<double> ours, theirs, ratios;
  secondsPerServerMessage<parseWithVarrow>(20);
  secondsPerServerMessage<parseWithOsip>(20);
  for (int round = 0; round < 21; ++round) {
    ours.push_back(secondsPerServerMessage<parseWithVarrow>(40));
    theirs.push_back(secondsPerServerMessage<parseWithOsip>(40));
    ratios.push_back(theirs.back() / ours.back());
  }
  std::printf("\n%zu server messages, median of %zu alternating rounds: varrow %.2f us a message, libosip2 %.2f us; "
              "libosip2 takes %.2fx as long (rounds %.2f-%.2f)\n",
              serverMessages().size(), ratios.size(), median(ours) * 1e6, median(theirs) * 1e6, median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
  return 0;
}

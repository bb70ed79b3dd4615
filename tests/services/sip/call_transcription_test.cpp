// The live transcript: events from the backend double's realtime socket assembled into lines, the history of
// a call whose start was missed, the choice of the call on screen and the coalesced publishing.
#include "services/sip/call_transcription_service.h"

#include "../socket_fakes.h"
#include "core/utils/app_logger.h"

namespace tolvane {
namespace {

using test::account;
using test::kAllReads;
using test::waitUntil;

Json event(const char* callUid, std::optional<const char*> eventId, Json extra = Json::object()) {
  Json payload = {{"call_uid", callUid}};
  if (eventId) payload["event_id"] = *eventId;
  for (auto it = extra.begin(); it != extra.end(); ++it) payload[it.key()] = it.value();
  return payload;
}

Json participants(const char* remoteSpeaker) {
  return {{"a", {{"speaker", "201"}, {"is_me", true}}}, {"b", {{"speaker", remoteSpeaker}, {"is_me", false}}}};
}

class CallTranscription : public test::SocketFixture {
 protected:
  void SetUp() override {
    SocketFixture::SetUp();
    service = std::make_unique<CallTranscriptionService>(*manager);
    QObject::connect(&service->segments, &ObservableBase::changed, [this] { ++publishes; });
  }
  void TearDown() override {
    service.reset();
    SocketFixture::TearDown();
  }

  void send(const char* name, const Json& payload, qint64 accountId = 101) {
    service->handleEvent(accountId, QString::fromLatin1(name), payload);
  }
  // The coalescing delay passes.
  void publishNow() {
    clock->advance(CallTranscriptionService::kPublishDelayMs);
    test::settleEvents();
  }
  QStringList shown() const {
    QStringList out;
    for (const CallTranscriptionSegment& s : service->segments.value())
      out << s.speaker + ": " + s.text + (s.isFinal ? "" : " …");
    return out;
  }
  int historyRequests() {
    int n = 0;
    for (const Json& e : backend.socketEvents()) n += e["event"] == "transcription.history";
    return n;
  }

  ScopedVirtualClock clock;
  std::unique_ptr<CallTranscriptionService> service;
  int publishes = 0;
};

TEST_F(CallTranscription, DeltasAndFinalsAssembleIntoLinesPublishedOncePerBurst) {
  service->startSession(QStringLiteral("+15125550199"));
  EXPECT_TRUE(service->isListening.value());
  EXPECT_TRUE(service->segments.isEmpty());
  publishes = 0;

  send("transcription.started", event("c1", "s", {{"participants", participants("+1 512 555 0199")}}));
  send("transcription.delta", event("c1", "d1", {{"role", "customer"}, {"text", "Hel"}, {"seq", 1}}));
  send("transcription.delta", event("c1", "d2", {{"role", "customer"}, {"text", "lo"}}));
  send("transcription.delta", event("c1", "d2", {{"role", "customer"}, {"text", "lo"}}));  // repeated: dropped
  send("transcription.delta", event("c1", "d3", {{"role", "agent"}, {"text", "Hi"}, {"is_me", true}, {"seq", 2}}));
  EXPECT_EQ(publishes, 0) << "nothing is published before the coalescing delay";
  publishNow();
  EXPECT_EQ(publishes, 1);
  EXPECT_EQ(shown(), (QStringList{"Customer: Hello …", "Agent: Hi …"}));
  EXPECT_FALSE(service->isListening.value());

  send("transcription.final", event("c1", "f1", {{"role", "customer"}, {"text", "Hello there"}}));
  // A final with no growing line of its role, from an extension: a line of its own.
  send("transcription.final", event("c1", "f2", {{"role", "ext"}, {"text", "Joining"}, {"speaker", "204"}, {"seq", 3}}));
  // Malformed: no role, a text that is not text, no call uid. A blank line is kept but never shown.
  send("transcription.delta", event("c1", "m1", {{"text", "x"}}));
  send("transcription.final", event("c1", "m2", {{"role", "customer"}, {"text", 5}}));
  send("transcription.final", Json{{"role", "customer"}, {"text", "lost"}});
  send("transcription.final", event("c1", "f3", {{"role", "other"}, {"text", "  "}, {"speaker", "15125550199"}}));
  publishNow();
  EXPECT_EQ(publishes, 2);
  EXPECT_EQ(shown(), (QStringList{"Customer: Hello there", "Agent: Hi …", "Ext 204: Joining"}));
  const CallTranscriptionSegment& first = service->segments.at(0);
  EXPECT_EQ(first.eventId, "d1") << "a line keeps the id of the event that opened it";

  // Events without an id are never taken for repeats.
  send("transcription.final", event("c1", std::nullopt, {{"role", "x"}, {"text", "again"}, {"speaker", "12345678901"}}));
  send("transcription.final", event("c1", std::nullopt, {{"role", "x"}, {"text", "again"}, {"speaker", "12345678901"}}));
  publishNow();
  EXPECT_EQ(shown().mid(3), (QStringList{"Customer: again", "Customer: again"}));
  EXPECT_TRUE(service->segments.at(3).eventId.startsWith("x-"));

  service->stopSession();
  EXPECT_FALSE(service->isListening.value());
  send("transcription.final", event("c1", "f4", {{"role", "y"}, {"text", "later"}}));
  publishNow();
  EXPECT_EQ(service->segments.size(), 5) << "an inactive session keeps what it showed and publishes nothing";
  service->clearSession();
  EXPECT_TRUE(service->segments.isEmpty());
}

TEST_F(CallTranscription, TheCallOnScreenIsChosenByItsParty) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  for (const Case& c : {Case{"+1 (512) 555-0199", "5125550199", true}, Case{"+44 20 7946 0958", "020 7946 0958", true},
                        Case{"123", "0123", false}, Case{"204", "204", true}, Case{"", "", false},
                        Case{"5125550199", "5125550198", false}, Case{"1234567", "91234567", true}}) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(CallTranscriptionService::sameTranscriptionParty(QString::fromLatin1(c.a), QString::fromLatin1(c.b)),
              c.same);
  }

  send("transcription.started", event("old", "o1", {{"participants", participants("5125550199")}}));
  clock->advance(1000);
  send("transcription.started", event("new", "n1", {{"participants", participants("5125550111")}}));
  send("transcription.final", event("old", "o2", {{"role", "c"}, {"text", "from the old call"}}));
  send("transcription.final", event("new", "n2", {{"role", "c"}, {"text", "from the new call"}}));

  service->startSession(QStringLiteral("(512) 555-0199"));
  EXPECT_EQ(shown(), QStringList{"Customer: from the old call"});
  service->startSession(std::nullopt);
  EXPECT_EQ(shown(), QStringList{"Customer: from the new call"}) << "without a number the newest call";
  service->startSession(QStringLiteral("999"));
  EXPECT_EQ(shown(), QStringList{"Customer: from the new call"}) << "no match: the newest call";

  // A stopped call is chosen only when nothing else is left.
  send("transcription.stopped", event("new", "n3"));
  publishNow();
  EXPECT_EQ(shown(), QStringList{"Customer: from the old call"});
  send("transcription.stopped", event("old", "o3"));
  publishNow();
  EXPECT_EQ(shown(), QStringList{"Customer: from the old call"}) << "the last chosen call stays";
}

TEST_F(CallTranscription, ASixthCallPushesOutTheOldestAndLinesAreBounded) {
  service->startSession(std::nullopt);
  for (int i = 0; i < 6; ++i) {
    send("transcription.started", event(QByteArray::number(i).constData(), "s"));
    clock->advance(10);
  }
  // The oldest ("0") is gone: its history reply finds nothing; a new event makes it anew, empty.
  service->applyHistory(101, "0", {{"ok", true}, {"lines", {{{"event_id", "h"}, {"role", "c"}, {"text", "late"}}}}});
  publishNow();
  EXPECT_TRUE(shown().isEmpty());

  // Six calls at the same instant: the one just made stays (its event is being applied).
  for (int i = 10; i < 16; ++i) send("transcription.final", event(QByteArray::number(i).constData(), "f", {{"role", "c"}, {"text", "t"}}));
  publishNow();
  EXPECT_EQ(shown(), QStringList{"Customer: t"});

  // A long call keeps its last lines, and a history longer than that gives its last lines.
  const int cap = CallTranscriptionService::kMaxLinesPerCall;
  for (int i = 0; i < cap + 100; ++i)
    send("transcription.final", event("long", QByteArray::number(i).constData(), {{"role", "c"}, {"text", QString::number(i).toStdString()}}));
  publishNow();
  ASSERT_EQ(service->segments.size(), cap);
  EXPECT_EQ(service->segments.at(0).text, "100");
  EXPECT_EQ(service->segments.value().last().text, QString::number(cap + 99));

  Json lines = Json::array();
  for (int i = 0; i < cap + 50; ++i)
    lines.push_back({{"event_id", "h" + std::to_string(i)}, {"role", "r"}, {"text", "h" + std::to_string(i)}, {"seq", i}});
  send("transcription.delta", event("history", "d", {{"role", "r"}, {"text", "x"}, {"seq", 0}}));
  service->applyHistory(101, "history", {{"ok", true}, {"lines", lines}});
  publishNow();
  ASSERT_EQ(service->segments.size(), cap);
  EXPECT_EQ(service->segments.value().last().text, "h" + QString::number(cap + 49));
}

// The history of a call whose start was missed comes over the real socket line: asked once, merged by seq.
TEST_F(CallTranscription, AMissedStartAsksForTheHistoryOnceAndMergesIt) {
  backend.control("POST", QStringLiteral("/socket/ack"),
                  {{"event", "transcription.history"},
                   {"reply",
                    {{"ok", true},
                     {"participants", participants("5125550199")},
                     {"lines",
                      {{{"event_id", "h2"}, {"role", "agent"}, {"text", "Thanks for calling"}, {"seq", 2}, {"is_me", true}},
                       {{"event_id", "h1"}, {"role", "customer"}, {"text", "Hello, I need help"}, {"seq", 1}},
                       {{"event_id", "d5"}, {"role", "customer"}, {"text", "already seen"}, {"seq", 0}},
                       {{"role", "customer"}, {"text", "no id: skipped"}}}}}}});
  connect({account(101, "tok-avery-1", kAllReads)});
  service->startSession(QStringLiteral("5125550199"));

  // The call's first events are deltas over the socket: its start was missed.
  // Both in one go, so that they are on their way before the history request is.
  backend.control("POST", QStringLiteral("/socket/emit"),
                  {{"user_id", 101},
                   {"event", "transcription.delta"},
                   {"data_list",
                    {event("c9", "d5", {{"role", "customer"}, {"text", "Hello, I"}, {"seq", 1}}),
                     event("c9", "d6", {{"role", "customer"}, {"text", " need"}})}}});
  ASSERT_TRUE(waitUntil([&] {
    clock->advance(10);
    return service->segments.size() == 2;
  }));
  EXPECT_EQ(shown(), (QStringList{"Customer: Hello, I need help", "Agent: Thanks for calling"}))
      << "the growing line took the history's text; lines in seq order";
  EXPECT_EQ(historyRequests(), 1);
  EXPECT_EQ(backend.socketEvents().back()["data"], Json({{"call_uid", "c9"}}));

  // A refusal is only logged; refresh asks again even though the history came.
  backend.control("POST", QStringLiteral("/socket/ack"), {{"event", "transcription.history"}, {"reply", {{"ok", false}}}});
  QStringList logged;
  setLogListener([&](const LogEvent& e) { logged << e.message; });
  service->refresh();
  ASSERT_TRUE(waitUntil([&] { return logged.join('\n').contains("[CallTranscription] history c9 -> "); }));
  setLogListener(nullptr);
  EXPECT_EQ(historyRequests(), 2);
  EXPECT_EQ(service->segments.size(), 2);
}

}  // namespace
}  // namespace tolvane

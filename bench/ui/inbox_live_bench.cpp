// What one live message costs the inbox when 2,000 conversations are listed: the controller applies it (the
// conversation moves to the top) and the shown list follows, laid out and drawn. Beside each list, the
// reference: the same message followed by every row built anew. The message always goes to the bottom row,
// so each event moves a row the whole length of the list.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "core/json.h"
#include "core/registry.h"
#include "presentation/screens/inbox/inbox_controller.h"
#include "presentation/screens/inbox/inbox_screen.h"
#include "services/authentication_service.h"
#include "services/messaging/sms_conversation_sync.h"
#include "services/socket_manager.h"
#include "support/seam_stand_ins.h"

#include <cstdio>
#include <string>

namespace {

using namespace tolvane;

constexpr int kConversations = 2000;
constexpr qint64 kUser = 101;

std::string moment(int i) {
  // Newest first, a minute apart.
  const int minutes = 60 * 24 * 20 - i;
  char text[40];
  std::snprintf(text, sizeof text, "2026-01-%02dT%02d:%02d:00.000Z", 1 + minutes / (60 * 24), (minutes / 60) % 24,
                minutes % 60);
  return text;
}

Json participants(int i) {
  return Json::array({{{"participant_id", kUser}, {"participant_type", "user"}, {"active", true},
                       {"unread_count", i % 4}},
                      {{"participant_id", 900 + i}, {"participant_type", "contact"}, {"active", true},
                       {"unread_count", 0},
                       {"contact", {{"id", 900 + i}, {"name", "Contact " + std::to_string(i)},
                                    {"phone_number", "+1512555" + std::to_string(1000 + i)}}}}});
}

Json conversation(int i) {
  return {{"id", 40'000 + i}, {"is_group", false}, {"name", "Team " + std::to_string(i)},
          {"last_message_at", moment(i)},
          {"last_message", {{"id", i + 1}, {"chat_id", 40'000 + i}, {"body", "Hello there"}, {"created_at", moment(i)}}},
          {"chat_participants", participants(i)}};
}

template <typename Model>
QList<Model> conversations() {
  QList<Model> list;
  for (int i = 0; i < kConversations; ++i) list << Model::fromJson(conversation(i));
  return list;
}

// Everything the event left queued: the revision, the rows' layout and drawing, the rows let go.
void settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The signed-in user without an organisation, so that nothing asks a backend; the list comes from the
// benchmark.
struct Inbox {
  explicit Inbox(InboxSection section) : controller(signedIn(), sockets, true), screen(controller, section, {}) {
    screen.resize(480, 720);
    screen.show();
    settle();
  }
  static AuthService& signedIn() {
    // The page's app bar asks the shell's seams, which the program's composition would fill.
    static const bool seams = (test::installSeamStandIns(), true);
    (void)seams;
    UserModel user;
    user.id = kUser;
    user.name = QStringLiteral("Avery Quinn");
    AuthService::instance().user.set(user);
    return AuthService::instance();
  }
  // The next message, for the bottom conversation.
  template <typename Model>
  TeamChatMessage messageFor(const QList<Model>& list) {
    TeamChatMessage message;
    message.id = ++sent;
    message.chatId = list.last().id;
    message.senderId = 900;
    message.direction = QStringLiteral("incoming");
    message.body = QStringLiteral("Message %1").arg(sent);
    message.createdAt = DateTime::now();
    return message;
  }
  ~Inbox() {
    screen.hide();
    settle();
  }

  SocketManager sockets;
  InboxController controller;
  InboxScreen screen;
  qint64 sent = 100'000;
};

void BM_SmsLiveMessageInPlace(benchmark::State& state) {
  Inbox inbox(InboxSection::messages);
  inbox.controller.setConversationsForTesting(conversations<SmsModel>());
  settle();
  for (auto _ : state) {
    auto applying = inbox.controller.handleIncomingSms(kUser, inbox.messageFor(*inbox.controller.conversations()));
    settle();
  }
  state.counters["rows"] = static_cast<double>(inbox.screen.rows().size());
}
BENCHMARK(BM_SmsLiveMessageInPlace)->Unit(benchmark::kMillisecond);

void BM_SmsLiveMessageFullRebuild(benchmark::State& state) {
  Inbox inbox(InboxSection::messages);
  inbox.controller.setConversationsForTesting(conversations<SmsModel>());
  settle();
  for (auto _ : state) {
    auto applying = inbox.controller.handleIncomingSms(kUser, inbox.messageFor(*inbox.controller.conversations()));
    inbox.controller.setConversationsForTesting(*inbox.controller.conversations());
    settle();
  }
  state.counters["rows"] = static_cast<double>(inbox.screen.rows().size());
}
BENCHMARK(BM_SmsLiveMessageFullRebuild)->Unit(benchmark::kMillisecond);

void BM_TeamChatLiveMessageInPlace(benchmark::State& state) {
  Inbox inbox(InboxSection::chats);
  inbox.controller.chats().list.set(conversations<TeamChatModel>());
  settle();
  for (auto _ : state) {
    inbox.controller.chats().applyIncoming(kUser, inbox.messageFor(*inbox.controller.chats().list()));
    settle();
  }
  state.counters["rows"] = static_cast<double>(inbox.screen.chatRows().size());
}
BENCHMARK(BM_TeamChatLiveMessageInPlace)->Unit(benchmark::kMillisecond);

void BM_TeamChatLiveMessageFullRebuild(benchmark::State& state) {
  Inbox inbox(InboxSection::chats);
  inbox.controller.chats().list.set(conversations<TeamChatModel>());
  settle();
  for (auto _ : state) {
    // The same rule applied to the list, then the list set whole: every row is built anew.
    const TeamChatMessage message = inbox.messageFor(*inbox.controller.chats().list());
    inbox.controller.chats().list.set(
        SmsConversationSync::applyIncomingToTeamChatList(kUser, false, *inbox.controller.chats().list(), message));
    settle();
  }
  state.counters["rows"] = static_cast<double>(inbox.screen.chatRows().size());
}
BENCHMARK(BM_TeamChatLiveMessageFullRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

// The screen wrapper that keeps its conversation open while it is shown.
#include "core/clock.h"
#include "presentation/widgets/open_conversation_scope.h"
#include "services/messaging/messaging_environment.h"

#include <QGuiApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace tolvane {
namespace {

using Scope = OpenConversationScope;

class OpenConversationScopeTest : public ::testing::Test {
 protected:
  // The two callbacks write to the shared event list, so a test can check the order of showing and
  // hiding as well as their number.
  std::unique_ptr<Scope> scope(Scope::Conversation c) {
    return std::make_unique<Scope>(
        c, new QLabel, [this] { events << QStringLiteral("visible"); }, [this] { events << QStringLiteral("hidden"); });
  }
  // Emitting the signal by hand plays a trip to the background and back without a window system;
  // the inactive step first makes the active one a real change.
  void resume() {
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  }

  // Declared before the environment, so the virtual clock is in place before the services are
  // built and outlives them at teardown.
  ScopedVirtualClock clock;
  test::MessagingEnvironment env;
  QStringList events;
};

TEST_F(OpenConversationScopeTest, BindsWhileShownAndReleasesItsOwnOnly) {
  auto room = scope({12, 5, QStringLiteral("team_chat")});
  EXPECT_EQ(env.chats->currentNotificationTag(), std::nullopt) << "nothing before it is shown";
  room->show();
  EXPECT_TRUE(env.chats->isCurrentOpenChat(12, 5, QStringLiteral("team_chat")));
  EXPECT_TRUE(env.chats->isConversationRead(12, 5));
  // Showing the chat clears two tray ids: 11, which is 2 * 5 + 1, then the chat id 5. For the sms
  // chat 42 further down the first is 84, which is 2 * 42.
  EXPECT_EQ(env.tray->cancelled, (std::vector<qint64>{11, 5}));
  EXPECT_EQ(events, QStringList{QStringLiteral("visible")});

  room->setConversation({12, 6, QStringLiteral("team_chat")});
  EXPECT_TRUE(env.chats->isCurrentOpenChat(12, 6)) << "another chat: released and bound anew";
  EXPECT_EQ(events, (QStringList{"visible", "hidden", "visible"}));

  // Another screen opened its conversation meanwhile: the release leaves that one.
  env.chats->setCurrentOpenChat(12, 9, QStringLiteral("sms"));
  room.reset();
  EXPECT_TRUE(env.chats->isCurrentOpenChat(12, 9, QStringLiteral("sms")));
  // The fourth event is the hidden action: it runs on destruction even when the open conversation
  // belongs to another screen.
  EXPECT_EQ(events.size(), 4);

  auto thread = scope({12, 9, QStringLiteral("sms")});
  thread->show();
  thread.reset();
  EXPECT_EQ(env.chats->currentNotificationTag(), std::nullopt) << "its own conversation is released";
}

TEST_F(OpenConversationScopeTest, NoConversationStillRunsItsActions) {
  for (const std::optional<qint64> chat : {std::optional<qint64>(0), std::optional<qint64>()}) {
    events.clear();
    auto empty = scope({12, chat, QStringLiteral("sms")});
    empty->show();
    EXPECT_EQ(env.chats->currentNotificationTag(), std::nullopt);
    empty.reset();
    EXPECT_EQ(events, (QStringList{"visible", "hidden"}));
  }
  EXPECT_TRUE(env.tray->cancelled.empty());
}

TEST_F(OpenConversationScopeTest, ResumingReadsOnlyTheOpenConversation) {
  auto thread = scope({12, 42, QStringLiteral("sms")});
  thread->show();
  env.tray->cancelled.clear();
  resume();
  EXPECT_EQ(env.tray->cancelled, (std::vector<qint64>{84, 42}));
  EXPECT_EQ(clock->pendingTimers(), 1) << "a read receipt is on its way";
  // Stops one millisecond short of the debounce, so the receipt is still pending when the scope is
  // released.
  clock->advance(ChatReadApi::kDebounceMs - 1);

  // The thread is still shown but no longer the open conversation, so resuming must leave the tray
  // alone.
  env.chats->setCurrentOpenChat(12, 7, QStringLiteral("team_chat"));
  env.tray->cancelled.clear();
  resume();
  EXPECT_TRUE(env.tray->cancelled.empty());
  thread.reset();
  EXPECT_EQ(clock->pendingTimers(), 0) << "the release cancelled the pending receipt";
}

}  // namespace
}  // namespace tolvane

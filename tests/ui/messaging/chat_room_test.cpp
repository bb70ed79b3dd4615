// The team-chat room against the backend double and its realtime socket: opening, live messages, sends
// with their optimistic entries, attachments one per request, switching rooms while a load runs, and the
// debounced read receipt.
#include "core/clock.h"
#include "presentation/navigation/overlay.h"
#include "data_sources/api_datasource.h"
#include "messaging/chat_room_tour.h"
#include "presentation/navigation/navigator.h"
#include "presentation/navigation/routes.h"
#include "presentation/screens/chat_room/chat_room_controller.h"
#include "presentation/screens/chat_room/chat_room_page.h"
#include "presentation/screens/chat_room/chat_room_screen.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/widgets/chat_field/chat_attachment_drop_zone.h"
#include "presentation/widgets/chat_field/chat_field.h"
#include "presentation/widgets/image_widget.h"
#include "presentation/widgets/message_bubble/message_attachments.h"
#include "presentation/widgets/message_bubble/message_bubble.h"
#include "services/messaging/media/media_fetcher.h"
#include "services/messaging/media/mms_media_utils.h"
#include "presentation/widgets/name_avatar.h"
#include "presentation/widgets/open_conversation_scope.h"
#include "presentation/widgets/toast.h"
#include "services/messaging/chat_message_search.h"
#include "services/messaging/messaging_bridges.h"
#include "services/messaging/messaging_environment.h"
#include "services/socket_fakes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMenu>
#include <QFile>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QLineEdit>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::awaitSync;
using test::kEveryRead;
using test::messagingAccount;
using test::waitUntil;

const UserModel kAvery = messagingAccount(101, 7, "tok-avery-1", kEveryRead);
const QString kSend7 = QStringLiteral("/api/organization/7/team-chat/7/send");
const QString kDetails7 = QStringLiteral("/api/organization/7/team-chat/7");
const QString kRead7 = QStringLiteral("/api/organization/7/team-chat/7/read");

TeamChatModel bareChat(qint64 id) {
  TeamChatModel chat;
  chat.id = id;
  return chat;
}

QStringList bodies(const QList<TeamChatMessage>& list) {
  QStringList out;
  for (const auto& m : list) out << m.body;
  return out;
}

class ChatRoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program's own font, as its start-up sets it. Without it the bubbles' text starts from the
    // platform's generic family, whose spaces and digits then come from the colour emoji fallback the
    // bubbles list: every layout decodes their bitmaps again, several times the cost of the text itself.
    QApplication::setFont(themeFont(14));
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    Registry& r = Registry::instance();
    r.put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
    r.put<SocketSessionSource>(sessions, {}, RegistryScope::Process);
    r.put<DesktopAlerts>(desktop, {}, RegistryScope::Process);
    r.put<ToastPresenter>(toasts, {}, RegistryScope::Process);
    installMessagingBridges();
    Overlay::setMain(&overlay);
    env.signIn({kAvery});
    sessions->users = {kAvery};
    sessions->active = 101;
    sockets = std::make_unique<SocketManager>(backend.config());
    sockets->addTranscriptionListener(this, [this](qint64, const QString&, const Json&) { ++markers; });
    sockets->syncWithAccountSessions();
    ASSERT_TRUE(waitUntil([&] { return sockets->isAuthenticated(101); }, 15'000));
  }
  void TearDown() override {
    QApplication::setFont(platformFont);
    Toast::clear();
    page.reset();
    room.reset();
    sockets.reset();
    Registry& r = Registry::instance();
    if (auto* api = r.find<ApiDatasource>()) waitUntil([api] { return api->requestsInFlight() == 0; });
    test::settleEvents();
    r.remove<ChatAlerts>();
    r.remove<ToastPresenter>();
    r.remove<DesktopAlerts>();
    r.remove<SocketSessionSource>();
    r.remove<ApiDatasource>();
  }

  ChatRoomPorts recordingPorts() {
    return {.syncOutgoing = [this](const TeamChatMessage& m) { synced.append(m); },
            .markReadInLists = [this](qint64 chat, qint64) { readInLists.append(chat); },
            .dialNumber = [this](const QString& n) { dialled.append(n); }};
  }
  void open(qint64 chatId) {
    room = std::make_unique<ChatRoomController>(ChatRoomArguments{bareChat(chatId), 101}, *sockets, recordingPorts());
    ASSERT_TRUE(waitUntil([&] { return !room->isLoading.value(); }));
  }
  // Chat 7 with `count` messages, ids 5000 (oldest) upwards, Dana and Avery taking turns.
  void openWithHistory(int count) {
    Json history = Json::array();
    for (const TeamChatMessage& m : test::chatHistory(7, count, {306, 101})) history.push_back(m.toJson());
    backend.script({{"path", kDetails7.toStdString()}, {"times", 0}, {"status", 200},
                    {"json", {{"data", {{"id", 7}, {"chat_messages", history}}}}}});
    open(7);
  }
  // Dana writes into a chat of Avery's organisation; returns once Avery's line has handled it.
  void arrives(int chatId, const char* body) {
    const Json delivery = {{"user_id", 101}, {"event", "team-chat.incoming"}, {"chat_id", chatId},
                           {"message", {{"body", body}, {"sender_id", 306}, {"sender", {{"id", 306}, {"name", "Dana Ortiz"}}}}}};
    const Json answer = backend.control("POST", QStringLiteral("/messaging/incoming"), delivery);
    ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
    flush();
  }
  // Events on one line arrive in order: once this marker is through, every earlier event is too.
  void flush() {
    const int before = markers;
    backend.socketEmit(101, QStringLiteral("transcription.stopped"), {{"marker", true}});
    ASSERT_TRUE(waitUntil([&] { return markers > before; }));
  }
  QString file(const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }

  // Made by the cases that run on the virtual clock; declared first so that it outlives every timer on it.
  std::unique_ptr<ScopedVirtualClock> virtualClock;
  test::BackendDouble backend;
  test::MessagingEnvironment env;
  test::FakeSessions* sessions = new test::FakeSessions;
  test::FakeDesktopAlerts* desktop = new test::FakeDesktopAlerts;
  test::FakeToasts* toasts = new test::FakeToasts;
  // Where the send failures' toasts show.
  QWidget window;
  QWidget windowPage{&window};
  Overlay overlay{&window, &windowPage};
  std::unique_ptr<SocketManager> sockets;
  std::unique_ptr<ChatRoomController> room;
  std::unique_ptr<QWidget> page;
  QTemporaryDir dir;
  QList<TeamChatMessage> synced;
  QList<qint64> readInLists;
  QStringList dialled;
  int markers = 0;
  const QFont platformFont = QApplication::font();
};

TEST_F(ChatRoomTest, OpensWithHistoryAndMergesLiveMessagesInOrder) {
  open(7);
  EXPECT_EQ(bodies(room->messages.value()), QStringList{QStringLiteral("Standup in 5")});
  EXPECT_EQ(room->chatDisplayName(), QStringLiteral("Dana Ortiz"));
  EXPECT_EQ(room->senderName(306), QStringLiteral("Dana Ortiz"));
  EXPECT_EQ(room->senderName(101), std::nullopt) << "the user's own messages carry no sender line";
  EXPECT_EQ(env.chats->currentNotificationTag(), QStringLiteral("team_chat_7"));

  arrives(7, "first");
  arrives(8, "elsewhere");  // another chat of Avery's: not this room's
  arrives(7, "second");
  EXPECT_EQ(bodies(room->messages.value()),
            (QStringList{QStringLiteral("Standup in 5"), QStringLiteral("first"), QStringLiteral("second")}));
  EXPECT_EQ(backend.requestsTo(kDetails7).size(), 1u) << "a room not on screen does not reload for other chats";

  room->onConversationVisible();
  arrives(8, "again elsewhere");
  ASSERT_TRUE(waitUntil([&] { return backend.requestsTo(kDetails7).size() == 2u && !room->isLoading.value(); }));
  EXPECT_EQ(room->messages.value().size(), 3) << "the reload brings the same three, oldest first";
  EXPECT_EQ(room->messages.value().last().body, QStringLiteral("second"));

  // Another signed-in account's line hearing of chat 7 is not this room's business.
  room->onTeamChatEvent(202, room->messages.value().first());
  EXPECT_EQ(room->messages.value().size(), 3);
}

// Reporting a user or a message would tell the user "reported" while nothing reaches anyone: neither is
// offered, in a direct chat's header nor on a colleague's message. The title row stands level with its avatar.
TEST_F(ChatRoomTest, TheRoomOffersNoReportThatWouldSendNothingAndCentresItsTitle) {
  open(7);
  ChatRoomScreen screen(*room);
  screen.resize(900, 600);
  screen.show();
  ASSERT_TRUE(waitUntil([&] { return !screen.bubbles().isEmpty(); }));
  auto* bubble = qobject_cast<MessageBubble*>(screen.bubbles().first());
  ASSERT_TRUE(bubble);
  EXPECT_FALSE(room->isMyMessage(room->messages.value().first())) << "Dana's message";
  EXPECT_EQ(bubble->menuEntries(), QStringList{QStringLiteral("Copy Message")});
  for (auto* button : screen.findChildren<QAbstractButton*>()) {
    EXPECT_FALSE(button->text().contains(QStringLiteral("Report"))) << button->objectName().toStdString();
    EXPECT_FALSE(button->toolTip().contains(QStringLiteral("Report"))) << button->objectName().toStdString();
  }
  for (auto* menu : screen.findChildren<QMenu*>())
    for (auto* action : menu->actions()) EXPECT_FALSE(action->text().contains(QStringLiteral("Report")));

  auto* avatar = screen.findChild<NameAvatar*>();
  auto* name = screen.findChild<QWidget*>(QStringLiteral("ChatRoomTitleName"));
  ASSERT_TRUE(avatar && name);
  const int avatarMiddle = avatar->mapTo(&screen, avatar->rect().center()).y();
  const QWidget* texts = name->parentWidget();
  const int textsMiddle = texts->mapTo(&screen, texts->rect().center()).y();
  EXPECT_LE(std::abs(avatarMiddle - textsMiddle), 2) << "the name and its line stand level with the avatar";
}

TEST_F(ChatRoomTest, OptimisticTextIsReplacedByTheServersCopyOnce) {
  open(7);
  auto sending = room->sendMessage(QStringLiteral("on my way"));
  ASSERT_EQ(room->messages.value().size(), 2);
  const TeamChatMessage entry = room->messages.value().last();
  EXPECT_EQ(entry.status, QStringLiteral("sending"));
  EXPECT_EQ(room->pendingSendIds.value(), QList<qint64>{*entry.id});
  EXPECT_TRUE(room->isSending.value());
  EXPECT_FALSE(awaitSync(room->sendMessage(QStringLiteral("dropped while one runs"))));

  EXPECT_TRUE(awaitSync(std::move(sending)));
  flush();  // the server's copy also came by socket
  ASSERT_EQ(room->messages.value().size(), 2) << bodies(room->messages.value()).join(QLatin1Char('|')).toStdString();
  const TeamChatMessage confirmed = room->messages.value().last();
  EXPECT_NE(confirmed.id, entry.id);
  EXPECT_EQ(confirmed.body, QStringLiteral("on my way"));
  EXPECT_TRUE(room->pendingSendIds.value().isEmpty());
  EXPECT_FALSE(room->isSending.value());
  const Json sent = backend.requestsTo(kSend7);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["json"], (Json{{"body", "on my way"}}));
  ASSERT_GE(synced.size(), 2) << "the other lists saw the entry, then the server's copy";
  EXPECT_EQ(synced.first().id, entry.id);
  EXPECT_EQ(synced.last().id, confirmed.id);
}

TEST_F(ChatRoomTest, FailedSendKeepsTheDraftAndShowsWhy) {
  open(7);
  ChatRoomScreen screen(*room);
  screen.resize(800, 600);
  struct Case {
    const char* name;
    Json reply;
    QString detail;
  };
  const Case cases[] = {
      {"server message", {{"status", 422}, {"json", {{"message", "Chat is archived"}}}}, QStringLiteral("Chat is archived")},
      // Every attempt: the request layer tries a dropped connection again.
      {"connection dropped", {{"close", true}, {"times", 0}}, QString()},
  };
  for (const Case& c : cases) {
    Json spec = c.reply;
    spec["path"] = kSend7.toStdString();
    backend.script(spec);
    Toast::clear();
    screen.composer()->editor()->setPlainText(QStringLiteral("keep me"));
    awaitSync(screen.composer()->submit());
    backend.clearScripts();
    EXPECT_EQ(screen.composer()->draftText(), QStringLiteral("keep me")) << c.name;
    EXPECT_EQ(room->messages.value().size(), 1) << c.name << ": the optimistic entry went";
    EXPECT_TRUE(room->pendingSendIds.value().isEmpty()) << c.name;
    EXPECT_FALSE(room->isSending.value()) << c.name;
    const auto toast = Toast::current();
    ASSERT_TRUE(toast) << c.name;
    EXPECT_EQ(toast->title, QStringLiteral("Could not send message")) << c.name;
    if (!c.detail.isEmpty()) {
      EXPECT_EQ(toast->message, c.detail) << c.name;
    } else {
      EXPECT_FALSE(toast->message.trimmed().isEmpty()) << c.name;
    }
  }
  Toast::clear();
}

// Pictures on the web come through the media cache folder: a view turns its ring while the bytes are on their
// way and shows the placeholder when they are not a picture, come from an address the program does not fetch
// from, or the source is of no known kind; a picture fetched once is read back from its file with no request.
// A remote picture in a message shows its spinner until it is there.
TEST_F(ChatRoomTest, WebPicturesComeThroughTheMediaCacheWithASpinnerAndAPlaceholder) {
  const AppConfig before = AppConfig::current();
  AppConfig::setCurrent(backend.config());
  open(7);
  QImage red(40, 30, QImage::Format_RGB32);
  red.fill(Qt::red);
  const QString png = dir.filePath(QStringLiteral("red.png"));
  ASSERT_TRUE(red.save(png));
  ASSERT_TRUE(awaitSync(room->sendMessageWithAttachments(
      QString(), {{png, QStringLiteral("red.png"), QStringLiteral("image/png")}})));
  const TeamChatMessage& stored = room->messages.value().last();
  ASSERT_TRUE(stored.metadata);
  const std::vector<Json> listed = MmsMediaUtils::attachmentsFromMetadata(&stored.metadata->value);
  ASSERT_EQ(listed.size(), 1u);
  const QString picture = QString::fromStdString(listed[0]["url"].get<std::string>());
  ASSERT_TRUE(picture.startsWith(backend.backendOrigin())) << picture.toStdString();

  struct Case {
    const char* name;
    QString source;
    bool fetched;  // goes to the network
    bool placeholder;
  };
  const Case cases[] = {
      {"a picture from the media store", picture, true, false},
      {"a sound where a picture was meant", backend.backendOrigin() + QStringLiteral("/media/tone.png"), true, true},
      {"an address the program does not fetch from", QStringLiteral("https://elsewhere.example/p.png"), false, true},
      {"a bare file name", QStringLiteral("photo.png"), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageWidget view(c.source, 120, 90);
    view.show();
    EXPECT_EQ(view.isLoading(), c.fetched);
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    EXPECT_EQ(view.showsPlaceholder(), c.placeholder);
    EXPECT_EQ(view.isLoaded(), !c.placeholder);
  }
  ASSERT_TRUE(MediaFetcher::instance().cachedFile(picture)) << "kept as a file";
  EXPECT_TRUE(MediaFetcher::instance().cachedFile(picture)->startsWith(MediaFetcher::folder()));

  const QString served = QUrl(picture).path();
  const size_t asked = backend.requestsTo(served).size();
  ImageWidget again(picture, 120, 90);
  ASSERT_TRUE(waitUntil([&] { return !again.isLoading(); }));
  EXPECT_TRUE(again.isLoaded());
  EXPECT_EQ(backend.requestsTo(served).size(), asked) << "read back from the cache folder";

  QFile::remove(*MediaFetcher::instance().cachedFile(picture));
  AttachmentTile tile(AttachmentView::from(listed[0]), false);
  EXPECT_TRUE(tile.isLoading()) << "the spinner while the picture is on its way";
  ASSERT_TRUE(waitUntil([&] { return !tile.isLoading(); }));
  EXPECT_EQ(tile.kind(), AttachmentTile::Kind::Image);
  AppConfig::setCurrent(before);
}

TEST_F(ChatRoomTest, AttachmentsGoOnePerRequestAndAFailureStopsTheRest) {
  open(7);
  const QList<ChatAttachmentModel> files = {
      {file("a.txt", "alpha"), QStringLiteral("a.txt"), QStringLiteral("text/plain")},
      {file("b.png", "\x89PNG-bytes"), QStringLiteral("b.png"), QStringLiteral("image/png")},
      {file("c.pdf", "%PDF-1.4"), QStringLiteral("c.pdf"), QStringLiteral("application/pdf")}};
  auto sending = room->sendMessageWithAttachments(QStringLiteral("  hi "), files);
  ASSERT_EQ(room->messages.value().size(), 4) << "every entry shows before the first request";
  EXPECT_EQ(room->pendingSendIds.value().size(), 3);
  const QList<TeamChatMessage> entries = room->messages.value().mid(1);
  EXPECT_EQ(*entries[1].id, *entries[0].id + 1);
  EXPECT_EQ(*entries[2].id, *entries[0].id + 2);
  EXPECT_EQ(bodies(entries), (QStringList{QStringLiteral("hi"), QString(), QString()}));
  EXPECT_TRUE(awaitSync(std::move(sending)));

  const Json sent = backend.requestsTo(kSend7);
  ASSERT_EQ(sent.size(), 3u);
  const char* data[] = {"YWxwaGE=", nullptr, "JVBERi0xLjQ="};
  for (int i = 0; i < 3; ++i) {
    const Json& body = sent[i]["json"];
    ASSERT_EQ(body["attachments"].size(), 1u) << i;
    EXPECT_EQ(body["body"], i == 0 ? "hi" : "") << i;
    EXPECT_EQ(body["attachments"][0]["name"], files[i].name.toStdString());
    EXPECT_EQ(body["attachments"][0]["type"], files[i].mimeType.toStdString());
    if (data[i]) {
      EXPECT_EQ(body["attachments"][0]["data"], data[i]);
    }
  }
  flush();
  EXPECT_EQ(room->messages.value().size(), 4) << "each server copy replaced its entry once";
  EXPECT_TRUE(room->pendingSendIds.value().isEmpty());

  // The second of three fails: the first stays as the server's, the rest vanish, the third never goes.
  backend.clearRequests();
  backend.script({{"path", kSend7.toStdString()}, {"status", 413}, {"json", {{"message", "File is too large to send."}}},
                  {"after", kSend7.toStdString()}});
  Toast::clear();
  EXPECT_FALSE(awaitSync(room->sendMessageWithAttachments(QString(), files)));
  EXPECT_EQ(backend.requestsTo(kSend7).size(), 2u);
  flush();
  EXPECT_EQ(room->messages.value().size(), 5);
  EXPECT_TRUE(room->pendingSendIds.value().isEmpty());
  const auto toast = Toast::current();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->title, QStringLiteral("Could not send message"));
  EXPECT_EQ(toast->message, QStringLiteral("File is too large to send."));
  Toast::clear();
}

TEST_F(ChatRoomTest, ASendThatStopsPartWayLeavesOnlyWhatWasNotSentInTheComposer) {
  open(7);
  ChatRoomScreen screen(*room);
  screen.resize(800, 600);
  const QStringList paths{file("a.txt", "alpha"), file("b.txt", "bravo"), file("c.txt", "charlie")};
  struct Case {
    const char* name;
    bool failFirst;  // else the second fails, after the first (with the text) went
    QString textLeft;
    QStringList filesLeft;
  };
  const Case cases[] = {
      {"second fails", false, QString(), {QStringLiteral("b.txt"), QStringLiteral("c.txt")}},
      {"first fails", true, QStringLiteral("with files"),
       {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}},
  };
  for (const Case& c : cases) {
    screen.composer()->clearComposer();
    screen.composer()->editor()->setPlainText(QStringLiteral("with files"));
    ASSERT_TRUE(awaitSync(screen.composer()->addAttachmentsFromPaths(paths))) << c.name;
    backend.clearRequests();
    Json failure = {{"path", kSend7.toStdString()}, {"status", 500}, {"json", {{"message", "Storage unavailable"}}}};
    if (!c.failFirst) failure["after"] = kSend7.toStdString();
    backend.script(failure);
    awaitSync(screen.composer()->submit());
    backend.clearScripts();
    EXPECT_EQ(screen.composer()->draftText(), c.textLeft) << c.name;
    QStringList left;
    for (const ChatAttachmentModel& a : screen.composer()->attachments()) left << a.name;
    EXPECT_EQ(left, c.filesLeft) << c.name;
    // Sending again sends each file that did not go, once.
    const auto before = backend.requestsTo(kSend7).size();
    awaitSync(screen.composer()->submit());
    const Json again = backend.requestsTo(kSend7);
    ASSERT_EQ(again.size(), before + c.filesLeft.size()) << c.name;
    for (qsizetype i = 0; i < c.filesLeft.size(); ++i)
      EXPECT_EQ(again[before + i]["json"]["attachments"][0]["name"], c.filesLeft[i].toStdString()) << c.name;
    EXPECT_TRUE(screen.composer()->attachments().isEmpty()) << c.name;
  }
  Toast::clear();
}

// Files dropped on the room join its composer, under the team chat's rules, and none while a search has the
// composer away.
TEST_F(ChatRoomTest, DroppedFilesJoinTheComposerButNotWhileSearching) {
  open(7);
  ChatRoomScreen screen(*room);
  screen.resize(800, 600);
  screen.show();
  test::settleEvents();
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(file("notes.txt", "agenda"))});
  ChatAttachmentDropZone* zone = screen.dropZone();
  const auto drop = [&] {
    const QPoint at(zone->width() / 2, zone->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &enter);
    const bool hinted = zone->hintShown();
    QDropEvent event(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &event);
    waitUntil([&] { return !screen.composer()->attachments().isEmpty(); }, 1000);
    return hinted;
  };
  room->openSearch();
  test::settleEvents();
  EXPECT_FALSE(drop()) << "no hint while searching";
  EXPECT_TRUE(screen.composer()->attachments().isEmpty());
  room->closeSearch();
  test::settleEvents();
  EXPECT_TRUE(drop());
  EXPECT_FALSE(zone->hintShown()) << "the hint goes with the drop";
  ASSERT_EQ(screen.composer()->attachments().size(), 1);
  EXPECT_EQ(screen.composer()->attachments()[0].name, QStringLiteral("notes.txt"));
}

TEST_F(ChatRoomTest, ServerCopyThatTheSocketBringsFirstIsListedOnce) {
  open(7);
  const Json copy = {{"id", 9001}, {"chat_id", 7}, {"sender_id", 101}, {"body", "hi"}, {"status", "sent"}};
  backend.script({{"path", kSend7.toStdString()}, {"status", 200}, {"json", {{"data", copy}}}});
  const QList<ChatAttachmentModel> files = {{file("a.txt", "alpha"), QStringLiteral("a.txt"), QStringLiteral("text/plain")},
                                            {file("b.txt", "beta"), QStringLiteral("b.txt"), QStringLiteral("text/plain")}};
  auto sending = room->sendMessageWithAttachments(QStringLiteral("hi"), files);
  // The copy of the first file's message comes by socket before its reply, and takes the place of the
  // newest pending entry: the second file's, which has no text.
  room->onTeamChatEvent(101, TeamChatMessage::fromJson(copy));
  EXPECT_TRUE(awaitSync(std::move(sending)));
  flush();
  QList<qint64> ids;
  for (const auto& m : room->messages.value()) ids << m.id.value_or(0);
  EXPECT_EQ(ids.size(), 3) << "the history, then one message per file";
  EXPECT_EQ(ids.count(9001), 1);
  EXPECT_EQ(ids.value(1), 9001) << "the first file's message stays first";
  EXPECT_TRUE(room->pendingSendIds.value().isEmpty());
}

TEST_F(ChatRoomTest, QuickSwitchShowsTheSecondChat) {
  const Json stale = {{"id", 7}, {"chat_messages", Json::array({Json{{"id", 1}, {"body", "stale"}}})}};
  backend.script({{"path", kDetails7.toStdString()}, {"delay_ms", 400}, {"status", 200}, {"json", {{"data", stale}}}});
  room = std::make_unique<ChatRoomController>(ChatRoomArguments{bareChat(7), 101}, *sockets, recordingPorts());
  ASSERT_TRUE(room->isLoading.value());
  TeamChatModel eight = bareChat(8);
  eight.name = QStringLiteral("Support team");
  eight.isGroup = true;
  awaitSync(room->showChat({eight, 101}));
  ASSERT_TRUE(waitUntil([&] { return backend.requestsTo(kDetails7).size() == 1u; }));
  // Long enough for the delayed reply of chat 7 to have come back.
  ASSERT_TRUE(waitUntil([&] { return Registry::instance().get<ApiDatasource>().requestsInFlight() == 0; }));
  test::settleEvents();
  EXPECT_EQ(room->chat.value().id, 8);
  EXPECT_EQ(room->chatDisplayName(), QStringLiteral("Support team"));
  EXPECT_TRUE(room->messages.value().isEmpty()) << bodies(room->messages.value()).join(QLatin1Char('|')).toStdString();
  EXPECT_FALSE(room->isLoading.value());
  EXPECT_EQ(env.chats->currentNotificationTag(), QStringLiteral("team_chat_8"));

  // A send now goes to the chat on screen.
  EXPECT_TRUE(awaitSync(room->sendMessage(QStringLiteral("to eight"))));
  EXPECT_EQ(backend.requestsTo(QStringLiteral("/api/organization/7/team-chat/8/send")).size(), 1u);
  EXPECT_TRUE(backend.requestsTo(kSend7).empty());
  arrives(7, "late for seven");
  EXPECT_EQ(bodies(room->messages.value()), QStringList{QStringLiteral("to eight")});
}

TEST_F(ChatRoomTest, ReadReceiptGoesOnce400msAfterTheLastViewAndNotAfterLeaving) {
  virtualClock = std::make_unique<ScopedVirtualClock>();
  ScopedVirtualClock& clock = *virtualClock;
  room = std::make_unique<ChatRoomController>(ChatRoomArguments{bareChat(7), 101}, *sockets, recordingPorts());
  ASSERT_TRUE(waitUntil([&] { return !room->isLoading.value(); }));
  auto* screen = new ChatRoomScreen(*room);
  ChatRoomController* c = room.get();
  page = std::make_unique<OpenConversationScope>(
      OpenConversationScope::Conversation{101, 7, QStringLiteral("team_chat")}, screen,
      [c] { c->onConversationVisible(); }, [c] { c->onConversationHidden(); });
  page->resize(800, 600);
  page->show();
  clock->advance(0);
  EXPECT_EQ(readInLists, QList<qint64>{7}) << "the other lists show the chat read once the room is drawn";
  clock->advance(200);
  arrives(7, "seen at once");
  clock->advance(399);
  test::settleEvents();
  EXPECT_TRUE(backend.requestsTo(kRead7).empty()) << "the receipt waits 400 ms after the last view";
  clock->advance(1);
  ASSERT_TRUE(waitUntil([&] { return backend.requestsTo(kRead7).size() == 1u; }));
  clock->advance(1'000);
  test::settleEvents();
  EXPECT_EQ(backend.requestsTo(kRead7).size(), 1u);

  // Leaving within 400 ms of the last message: nothing is sent for it.
  backend.clearRequests();
  arrives(7, "read as the page closes");
  page.reset();
  clock->advance(1'000);
  test::settleEvents();
  EXPECT_TRUE(backend.requestsTo(kRead7).empty());
  EXPECT_NE(env.chats->currentNotificationTag(), QStringLiteral("team_chat_7"));
}

TEST_F(ChatRoomTest, ScrollingToTheTopAddsOlderPagesAboveWithoutMovingWhatIsRead) {
  // 130 messages, ids 5000 (oldest) to 5129, Dana and Avery taking turns.
  openWithHistory(130);
  ASSERT_EQ(room->messages.value().size(), 130);
  ChatRoomScreen screen(*room);
  screen.resize(800, 600);
  screen.show();
  test::settleEvents();
  QScrollBar* bar = screen.messageScroll()->verticalScrollBar();
  QWidget* viewport = screen.messageScroll()->viewport();
  ASSERT_EQ(screen.shownCount(), 50);
  EXPECT_EQ(screen.bubbles().first()->objectName(), QStringLiteral("chat-msg-5080"));
  EXPECT_EQ(screen.bubbles().last()->objectName(), QStringLiteral("chat-msg-5129"));
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum()) << "the room opens at its newest message";

  for (const int expected : {100, 130}) {
    const QList<QWidget*> before = screen.bubbles();
    QPointer<QWidget> read = before.first();
    bar->setValue(0);
    const QPoint at = read->mapTo(viewport, QPoint());
    test::settleEvents();
    ASSERT_TRUE(read) << expected << ": the bubbles shown stay";
    EXPECT_EQ(screen.shownCount(), expected);
    const QList<QWidget*> after = screen.bubbles();
    ASSERT_EQ(after.size(), expected);
    EXPECT_EQ(after.mid(expected - before.size()), before) << expected << ": the older page went above, the rest stayed";
    EXPECT_EQ(after.first()->objectName(), QStringLiteral("chat-msg-%1").arg(5130 - expected));
    EXPECT_EQ(read->mapTo(viewport, QPoint()), at) << expected << ": what was read did not move";
    EXPECT_GT(bar->value(), 0);
  }
  bar->setValue(0);
  test::settleEvents();
  EXPECT_EQ(screen.shownCount(), 130) << "nothing older is left";

  // A live message while reading old ones: one bubble more at the bottom, the view where it was.
  const QList<QWidget*> before = screen.bubbles();
  bar->setValue(40);
  arrives(7, "fresh");
  test::settleEvents();
  const QList<QWidget*> after = screen.bubbles();
  ASSERT_EQ(after.size(), 131);
  EXPECT_EQ(after.first(130), before);
  EXPECT_EQ(bar->value(), 40);
}

// What the message list shows when it is first drawn.
class ChatRoomFirstPaintProbe : public QObject {
 public:
  explicit ChatRoomFirstPaintProbe(MessageWindow& list) : list_(list) { list.viewport()->installEventFilter(this); }
  bool seen = false;
  int alive = 0;
  bool covered = false;
  bool atBottom = false;
  QString newest;
  QImage view;  // the messages as that frame drew them, and the bubbles alive then
  int aliveAtView = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Paint || seen || list_.aliveCount() == 0) return false;
    seen = true;
    alive = list_.aliveCount();
    const QScrollBar* bar = list_.verticalScrollBar();
    covered = list_.bubbles().first()->y() <= bar->value();
    atBottom = bar->value() == bar->maximum();
    newest = list_.bubbles().last()->objectName();
    // Drawn again on the turn after this one, before anything else the frame set off.
    QMetaObject::invokeMethod(this, [this] {
      view = list_.viewport()->grab().toImage();
      aliveAtView = list_.aliveCount();
    }, Qt::QueuedConnection);
    return false;
  }

 private:
  MessageWindow& list_;
};

// The first frame of a long room shows the newest messages over the whole view, with only the bubbles it
// needs made; the rest of the newest page is there on the next turn, the view unmoved.
TEST_F(ChatRoomTest, TheFirstFrameShowsTheNewestScreenfulAndTheRestOfThePageFollows) {
  openWithHistory(130);
  ChatRoomScreen screen(*room);
  ChatRoomFirstPaintProbe probe(*screen.messageScroll());
  screen.resize(800, 600);
  screen.show();
  test::settleEvents();
  ASSERT_TRUE(probe.seen);
  EXPECT_LT(probe.alive, MessageWindow::kPageSize) << "only the view's bubbles before the first frame";
  EXPECT_TRUE(probe.covered) << "no empty space above the first frame's bubbles";
  EXPECT_TRUE(probe.atBottom);
  EXPECT_EQ(probe.newest, QStringLiteral("chat-msg-5129"));
  ASSERT_EQ(screen.shownCount(), MessageWindow::kPageSize);
  EXPECT_EQ(screen.bubbles().first()->objectName(), QStringLiteral("chat-msg-5080"));
  EXPECT_EQ(screen.bubbles().last()->objectName(), QStringLiteral("chat-msg-5129"));
  const QScrollBar* bar = screen.messageScroll()->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum()) << "the page made above left the newest at the bottom";
  ASSERT_FALSE(probe.view.isNull());
  ASSERT_EQ(probe.aliveAtView, probe.alive);
  EXPECT_EQ(screen.messageScroll()->viewport()->grab().toImage(), probe.view) << "the view looks as it first did";
}

TEST_F(ChatRoomTest, LongHistoryKeepsABoundedWindowOfBubblesAndTheReadingPosition) {
  // 2,000 messages, ids 5000 (oldest) to 6999: forty pages each way.
  constexpr int kCount = 2'000;
  openWithHistory(kCount);
  ASSERT_EQ(room->messages.value().size(), kCount);
  ChatRoomScreen screen(*room);
  screen.resize(800, 600);
  screen.show();
  test::settleEvents();
  MessageWindow* list = screen.messageScroll();
  QScrollBar* bar = list->verticalScrollBar();
  QWidget* viewport = list->viewport();
  const auto alive = [&] { return screen.findChildren<MessageBubble*>().size(); };
  ASSERT_EQ(screen.bubbles().last()->objectName(), QStringLiteral("chat-msg-6999"));
  EXPECT_EQ(bar->value(), bar->maximum());

  // Up to the oldest: each step shows what was at the top of the list where it was, whatever came above
  // or went below.
  int steps = 0;
  while (list->firstShown() > 0 && steps++ < kCount) {
    QPointer<QWidget> read = screen.bubbles().first();
    const QPoint expected(read->x(), read->y());  // where it shows once the view is at the list's top
    bar->setValue(0);
    test::settleEvents();
    ASSERT_TRUE(read) << steps;
    ASSERT_EQ(read->mapTo(viewport, QPoint()), expected) << steps;
    ASSERT_LE(alive(), MessageWindow::kMaxAlive) << steps;
    ASSERT_EQ(screen.bubbles().size(), alive());
  }
  EXPECT_EQ(screen.bubbles().first()->objectName(), QStringLiteral("chat-msg-5000"));
  EXPECT_LT(list->endShown(), kCount) << "the newest were released on the way";

  // A message arriving below the window moves nothing.
  bar->setValue(bar->maximum() / 2);
  const int value = bar->value();
  const QList<QWidget*> before = screen.bubbles();
  arrives(7, "fresh");
  test::settleEvents();
  EXPECT_EQ(screen.bubbles(), before);
  EXPECT_EQ(bar->value(), value);

  // And down again to the newest, which now includes the fresh one.
  steps = 0;
  while (list->endShown() < kCount + 1 && steps++ < kCount) {
    QPointer<QWidget> read = screen.bubbles().last();
    const QPoint expected(read->x(), read->y() - (bar->maximum()));
    bar->setValue(bar->maximum());
    test::settleEvents();
    ASSERT_TRUE(read) << steps;
    ASSERT_EQ(read->mapTo(viewport, QPoint()), expected) << steps;
    ASSERT_LE(alive(), MessageWindow::kMaxAlive) << steps;
  }
  bar->setValue(bar->maximum());
  test::settleEvents();
  ASSERT_EQ(qobject_cast<MessageBubble*>(screen.bubbles().last())->data().text, QStringLiteral("fresh"));

  // At the bottom the room follows what arrives.
  arrives(7, "fresher");
  test::settleEvents();
  EXPECT_EQ(qobject_cast<MessageBubble*>(screen.bubbles().last())->data().text, QStringLiteral("fresher"));
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_LE(alive(), MessageWindow::kMaxAlive);

  // A search shows its matches from the newest, highlighted, and closing it goes back to the newest.
  room->openSearch();
  room->onSearchChanged(QStringLiteral("keys"));
  test::settleEvents();
  ASSERT_EQ(screen.areaState(), QStringLiteral("messages"));
  EXPECT_EQ(list->endShown(), room->visibleMessages().size());
  EXPECT_EQ(bar->value(), bar->maximum());
  for (QWidget* bubble : screen.bubbles()) {
    const MessageBubbleData& data = qobject_cast<MessageBubble*>(bubble)->data();
    ASSERT_TRUE(data.highlighted);
    ASSERT_EQ(data.text, QStringLiteral("Who has the keys to the demo room?"));
  }
  room->closeSearch();
  test::settleEvents();
  EXPECT_EQ(qobject_cast<MessageBubble*>(screen.bubbles().last())->data().text, QStringLiteral("fresher"));
  EXPECT_FALSE(qobject_cast<MessageBubble*>(screen.bubbles().last())->data().highlighted);
  EXPECT_EQ(bar->value(), bar->maximum());
}

// The route's page is deleted a turn of the loop after its route closed; input that reaches it meanwhile
// finds its room closed but alive (the sanitizer build catches any use of a freed room).
TEST_F(ChatRoomTest, APageStillShownAfterItsRouteClosedUsesNoFreedRoom) {
  Registry::instance().put<SocketManager>(sockets.release(), {}, RegistryScope::Process);
  {
    QStackedWidget view;
    Navigator navigator(&view);
    navigator.define({.path = QStringLiteral("/base"), .build = [](const QVariant&) { return new QWidget; }});
    defineChatRoomPage(navigator);
    navigator.offAll(QStringLiteral("/base"));
    navigator.push(routePath(Routes::chatRoom), ChatRoomArguments{bareChat(7), 101}.toVariant());
    QPointer<QWidget> page = view.currentWidget();
    auto* screen = page->findChild<ChatRoomScreen*>();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !screen->controller().isLoading.value(); }));
    screen->controller().openSearch();
    QPointer<ChatRoomController> closing(&screen->controller());
    QTest::keyClicks(screen->composer()->findChild<QTextEdit*>(), QStringLiteral("half a thought"));

    navigator.back();
    ASSERT_TRUE(page) << "deleted later, not at once";
    EXPECT_NE(env.chats->currentNotificationTag(), QStringLiteral("team_chat_7"))
        << "the closed route's chat is no longer the open one";
    QTest::keyClicks(screen->searchField(), QStringLiteral("x"));
    screen->back();  // closes the search, through the room
    screen->resize(500, 700);
    test::settleEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(page);
    EXPECT_FALSE(closing) << "the room goes with its page";
    arrives(7, "after the room closed");  // reaches no listener of the room
  }
  Registry::instance().remove<SocketManager>();
}

TEST(ChatMessageSearch, MatchesBodyThenAttachmentNames) {
  const Json metadata = {{"attachments", {{{"fileName", "report.pdf"}}, "not a map"}},
                         {"media", {{{"name", " "}, {"original_name", "Photo.JPG"}}}}};
  const Json notAList = {{"attachments", "report.pdf"}};
  struct Case {
    const char* body;
    const Json* metadata;
    const char* query;
    bool matches;
  };
  const Case cases[] = {
      {"", &metadata, "  Report.PDF ", true}, {"Lunch?", nullptr, "LUNCH", true}, {"", &metadata, "photo", true},
      {"", &notAList, "report", false},      {"hello", nullptr, "   ", true},   {"hello", &metadata, "bye", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChatMessageSearch::matches(QString::fromUtf8(c.body), c.metadata, QString::fromUtf8(c.query)), c.matches)
        << c.body << " / " << c.query;
}

}  // namespace
}  // namespace tolvane

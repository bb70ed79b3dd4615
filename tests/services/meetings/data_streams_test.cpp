/*
 * Splits texts into stream packets, feeds them one by one to a reader and checks what comes out.
 * The reader keeps state between calls: a header opens a stream and names its sender, chunks add
 * to it, and the text is returned by the call that feeds the closing packet. A header that carries
 * the text inline returns it at once. Older chat messages take another path, where a single user
 * packet is judged by its topic and payload.
 */
#include "services/meetings/data_streams.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// Takes the packet by value, so a sender can be stamped on it while the list it came from stays as
// it was.
livekit::DataPacket from(livekit::DataPacket packet, const char* identity) {
  packet.set_participant_identity(identity);
  return packet;
}

TEST(TextStreams, ALongTextArrivesWholeAcrossChunksWithoutSplittingCharacters) {
  // Two-byte characters, so a chunk boundary falls inside one unless the split avoids it.
  const QString text = QString(20'001, QChar(0x00E9)) + QStringLiteral(" end");
  const auto packets = textStreamPackets(text, QString::fromLatin1(kChatTopic), QStringLiteral("s1"), 1000);
  // More than three packets means at least two chunks between the header and the closing packet,
  // so the text really was split.
  ASSERT_GT(packets.size(), 3);
  for (int i = 1; i + 1 < packets.size(); ++i)
    EXPECT_TRUE(QString::fromUtf8(QByteArray::fromStdString(packets[i].stream_chunk().content())).isValidUtf16());

  TextStreamReader reader;
  std::optional<ReceivedText> received;
  for (const auto& packet : packets) {
    // Checked before each feed, so a text that came out ahead of the last packet would fail here.
    EXPECT_FALSE(received.has_value());
    received = reader.feed(from(packet, "user-9"));
  }
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->text, text);
  EXPECT_EQ(received->topic, QStringLiteral("lk.chat"));
  EXPECT_EQ(received->senderIdentity, QStringLiteral("user-9"));
  // A finished stream must be forgotten, or the reader would grow with each message.
  EXPECT_EQ(reader.openStreams(), 0);
}

TEST(TextStreams, InterleavedStreamsStayApartAndStrayPacketsAreIgnored) {
  // Each of these short texts makes three packets: header at 0, chunk at 1 and closing packet at
  // 2.
  const auto a = textStreamPackets(QStringLiteral("first"), QString::fromLatin1(kChatTopic), QStringLiteral("a"), 1);
  const auto b = textStreamPackets(QStringLiteral("second"), QString::fromLatin1(kChatTopic), QStringLiteral("b"), 2);
  TextStreamReader reader;
  EXPECT_FALSE(reader.feed(b[1]).has_value());  // a chunk of a stream whose header never came
  reader.feed(from(a[0], "ann"));
  reader.feed(from(b[0], "bob"));
  // Only the headers were stamped with a sender, so the reader has to find a chunk's stream by its
  // id and remember who opened it. The streams also close in the opposite order to their opening.
  reader.feed(a[1]);
  reader.feed(b[1]);
  const auto second = reader.feed(b[2]);
  const auto first = reader.feed(a[2]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->text, QStringLiteral("first"));
  EXPECT_EQ(first->senderIdentity, QStringLiteral("ann"));
  EXPECT_EQ(second->text, QStringLiteral("second"));
}

TEST(TextStreams, InlineTextIsWholeAndUnreadableStreamsAreDropped) {
  livekit::DataPacket packet;
  auto* header = packet.mutable_stream_header();
  header->set_stream_id("i");
  header->set_topic(kChatTopic);
  // Touching the text header is enough to mark the stream as text, even with no field set in it.
  header->mutable_text_header();
  header->set_inline_content("hello");
  TextStreamReader reader;
  const auto inline_ = reader.feed(packet);
  ASSERT_TRUE(inline_.has_value());
  EXPECT_EQ(inline_->text, QStringLiteral("hello"));

  // The same packet is reused under the same stream id. Without inline text but with compression
  // set, the header must be dropped at once and not leave a stream open.
  header->clear_inline_content();
  header->set_compression(livekit::DataStream::DEFLATE_RAW);
  EXPECT_FALSE(reader.feed(packet).has_value());
  EXPECT_EQ(reader.openStreams(), 0);
}

TEST(LegacyChat, ReadsOnlyChatTopicsAndHonoursIgnoreLegacy) {
  // A payload that parses as a JSON object must have a non-blank string as its message, or it is
  // ignored. Anything else, a JSON array included, counts as plain text. Only the boolean true in
  // ignoreLegacy suppresses a message; the string "true" does not.
  const struct {
    const char* topic;  // nullptr: no topic
    const char* payload;
    const char* message;  // nullptr: ignored
  } cases[] = {
      {"lk.chat", "  plain words ", "plain words"},
      {"lk-chat-topic", "{\"message\":\" hi \"}", "hi"},
      {"lk.chat", "{\"message\":\"hi\",\"ignoreLegacy\":true}", nullptr},
      {"lk.chat", "{\"message\":\"hi\",\"ignoreLegacy\":\"true\"}", "hi"},
      {"lk.chat", "{\"message\":42}", nullptr},
      {"lk.chat", "{\"message\":\"  \"}", nullptr},
      {"lk.chat", "[\"not an object\"]", "[\"not an object\"]"},
      {"lk.chat", "   ", nullptr},
      {"other", "hello", nullptr},
      {nullptr, "hello", nullptr},
  };
  for (const auto& c : cases) {
    livekit::DataPacket packet;
    // Leaves the topic unset for the null case, which is not the same as setting it to an empty
    // string.
    if (c.topic) packet.mutable_user()->set_topic(c.topic);
    packet.mutable_user()->set_payload(c.payload);
    const auto message = legacyChatMessage(packet);
    if (!c.message) {
      EXPECT_FALSE(message.has_value()) << c.payload;
    } else {
      ASSERT_TRUE(message.has_value()) << c.payload;
      EXPECT_EQ(*message, QString::fromUtf8(c.message));
    }
  }
  livekit::DataPacket malformed;
  malformed.mutable_user()->set_topic("lk.chat");
  // The explicit length of 4 covers "ok " and one byte that is not valid UTF-8. That byte becomes
  // the replacement character, and the rest of the message survives.
  malformed.mutable_user()->set_payload(std::string("ok \xff", 4));
  EXPECT_EQ(legacyChatMessage(malformed), std::optional<QString>(QStringLiteral("ok \uFFFD")));
}

}  // namespace
}  // namespace tolvane

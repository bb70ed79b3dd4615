// What the sidebar takes from a conversation: links once each without trailing punctuation, titled by host;
// attachments resolved against the media origin and told apart as pictures, videos and other files.
#include "presentation/screens/contact_details/sidebar/contact_sidebar_items.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::q;

// The origin has no trailing slash, so both "/mms/a.png" and a bare "x" must end up with exactly
// one slash after the host.
AppConfig mediaConfig() {
  AppConfig config;
  config.mediaOrigin = q("https://media.example.test");
  return config;
}

// The id tells a message the server knows from one still unsent on this device: 1 by default,
// std::nullopt for unsent. Every message gets the same time, so tests with several messages depend
// on their order in the list.
SmsMessageModel message(const char* body, Json metadata = nullptr, std::optional<qint64> id = 1) {
  SmsMessageModel m;
  m.id = id;
  m.body = q(body);
  m.createdAt = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000, true);
  if (!metadata.is_null()) m.metadata = RawJson(metadata);
  return m;
}

TEST(ContactSidebarItems, LinksAreFoundOnceWithoutTrailingPunctuation) {
  struct Case {
    const char* what;
    const char* body;
    QList<std::pair<QString, QString>> links;  // url, title
  };
  const Case cases[] = {
      {"the same link twice in other case", "see (https://example.com/a), later HTTPS://EXAMPLE.COM/A.",
       {{q("https://example.com/a"), q("example.com")}}},
      {"www. leaves the title", "at http://www.shop.test/x?y=1!", {{q("http://www.shop.test/x?y=1"), q("shop.test")}}},
      {"a bare scheme is its own title", "broken https://... here", {{q("https://"), q("https://")}}},
      {"no link", "call me at 5", {}},
      {"two links in order", "https://b.test and https://a.test", {{q("https://b.test"), q("b.test")},
                                                                  {q("https://a.test"), q("a.test")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ContactSidebarContent content = sidebarContentOf({message(c.body)}, mediaConfig());
    // Address and title are gathered as pairs, so one comparison covers number, order and content.
    QList<std::pair<QString, QString>> found;
    for (const ContactSharedLink& link : content.links) found.append({link.url, link.title});
    EXPECT_EQ(found, c.links);
    // The time comes from the message that holds the link.
    for (const ContactSharedLink& link : content.links) EXPECT_TRUE(link.sharedAt.has_value());
  }
}

TEST(ContactSidebarItems, TheEarliestOccurrenceWinsAcrossMessages) {
  // The addresses differ in case in the host and in the path, and still count as one link.
  const auto content = sidebarContentOf({message("https://x.test/Page"), message("https://X.test/page")}, mediaConfig());
  ASSERT_EQ(content.links.size(), 1);
  EXPECT_EQ(content.links[0].url, q("https://x.test/Page"));
}

TEST(ContactSidebarItems, AttachmentsAreResolvedAndToldApart) {
  struct Case {
    const char* what;
    Json attachment;
    const char* url;
    bool image;
    bool video;
    bool previewable;
  };
  // A picture is recognised by its content type or the extension of its name, a video also by the
  // extension in its address. So p.jpg?sig=1 under the name "blob" is not an image, though it can
  // be previewed, while v.mp4?sig=1 is a video. Case does not matter, and the query after the
  // question mark does not hide the extension.
  const Case cases[] = {
      {"relative path on the media origin", {{"url", "/mms/a.png"}, {"name", "a.png"}}, "https://media.example.test/mms/a.png", true, false, true},
      {"absolute address unchanged", {{"url", "https://cdn.test/b.jpg"}, {"file_name", "b.JPG"}}, "https://cdn.test/b.jpg", true, false, true},
      {"upper-case video extension in the name", {{"url", "x"}, {"name", "CLIP.MOV"}}, "https://media.example.test/x", false, true, true},
      {"picture extension only in the address is no picture", {{"url", "https://cdn.test/p.jpg?sig=1"}, {"name", "blob"}},
       "https://cdn.test/p.jpg?sig=1", false, false, true},
      {"video extension in the address makes a video", {{"url", "https://cdn.test/v.mp4?sig=1"}, {"name", "blob"}},
       "https://cdn.test/v.mp4?sig=1", false, true, true},
      {"content type decides", {{"url", "u"}, {"content_type", "Image/PNG"}, {"name", "n"}}, "https://media.example.test/u",
       true, false, true},
      {"a pdf without address", {{"name", "doc.pdf"}}, "", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bare 7 beside the attachment is not an object and has to be skipped, which is why
    // exactly one item is expected.
    const auto content = sidebarContentOf({message("", {{"attachments", Json::array({c.attachment, 7})}})}, mediaConfig());
    ASSERT_EQ(content.media.size(), 1);
    const ContactMediaItem& item = content.media[0];
    EXPECT_EQ(item.url, q(c.url));
    EXPECT_EQ(item.isImage(), c.image);
    EXPECT_EQ(item.isVideo(), c.video);
    EXPECT_EQ(item.canPreview(), c.previewable);
  }
}

TEST(ContactSidebarItems, OnlyThisDevicesUnsentMessagesNameLocalFiles) {
  const Json sent = {{"attachments", Json::array({{{"path", "/tmp/pic.png"}, {"name", "pic.png"}},
                                                  {{"path", "/tmp/clip.mp4"}, {"name", "clip.mp4"}}})}};
  // No id means unsent, so the file paths are kept and the picture can be previewed straight from
  // disk.
  const auto local = sidebarContentOf({message("", sent, std::nullopt)}, mediaConfig());
  ASSERT_EQ(local.media.size(), 2);
  EXPECT_EQ(local.media[0].path, q("/tmp/pic.png"));
  EXPECT_TRUE(local.media[0].canPreview());
  EXPECT_FALSE(local.media[1].canPreview());  // a video needs an address
  // The same attachments under a server id: the entries remain but lose their paths, since a path
  // from another device means nothing here. With no address either, there is nothing to preview.
  const auto fromServer = sidebarContentOf({message("", sent, 5)}, mediaConfig());
  EXPECT_TRUE(fromServer.media[0].path.isEmpty());
  EXPECT_FALSE(fromServer.media[0].canPreview());
}

TEST(ContactSidebarItems, LinkSearchIgnoresCase) {
  const QList<ContactSharedLink> links{{q("https://shop.test/a"), q("shop.test"), {}},
                                       {q("https://news.test/Sale"), q("news.test"), {}}};
  // The query is trimmed and compared without case. "sale" occurs only in the path of the second
  // address, so the search covers addresses as well as titles.
  EXPECT_EQ(linksMatching(links, q("  SALE ")).size(), 1);
  EXPECT_EQ(linksMatching(links, q("SHOP")).front().title, q("shop.test"));
  // Blanks alone count as no query, so both links come back.
  EXPECT_EQ(linksMatching(links, q("  ")).size(), 2);
}

}  // namespace
}  // namespace tolvane

// The message bubble and its parts: the width clamp, the link that gets the card, links in the text, the
// attachment tiles (server entries never read local files), the more menu, the copy of a message and its
// paste back into the composer (files placed, and refused so the marker carries them), and the image
// preview's zoom and saving.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>

#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "cache/memory_secure_backend.h"
#include "chat_field_fixture.h"
#include "presentation/widgets/image_widget.h"
#include "presentation/widgets/message_bubble/image_preview.h"
#include "presentation/widgets/message_bubble/link_preview_card.h"
#include "presentation/widgets/message_bubble/linkified_text.h"
#include "presentation/widgets/message_bubble/message_attachments.h"
#include "presentation/widgets/message_bubble/message_bubble.h"
#include "services/messaging/clipboard/message_clipboard.h"
#include "services/messaging/link_preview/link_preview_service.h"

namespace tolvane {
namespace {

using test::awaitSync;
using test::settleEvents;

using test::q;

// Nothing resolves: no card of these tests reaches the network.
LinkPreviewService& offlinePreviews() {
  // Built on the first call and never deleted, so bubbles of any test can keep the pointer.
  static LinkPreviewService* service = [] {
    LinkPreviewSettings settings;
    // An empty address list is the answer for every host; the co_return is what makes the lambda a
    // coroutine.
    settings.resolve = [](QString) -> QCoro::Task<QList<QHostAddress>> { co_return QList<QHostAddress>{}; };
    settings.store = new CacheDatasource(test::testRoot() + QStringLiteral("/previews.json"),
                                         std::make_unique<test::MemorySecureBackend>(std::make_shared<test::MemorySecrets>()));
    return new LinkPreviewService(settings);
  }();
  return *service;
}

TEST(MessageBubbleLayout, WidthIsClampedToTheSpaceOffered) {
  struct Case {
    std::optional<int> offered;
    // An offer of 0 counts like no offer: both give 750, three quarters of the 1000 passed as
    // second argument. An offer of 400 gives 312, or 78 percent; 1000 stops at 480, and 150 is
    // raised to 160, wider than the space itself.
    int limit;
  } cases[] = {{std::nullopt, 750}, {1000, 480}, {150, 160}, {400, 312}, {0, 750}};
  for (const Case& c : cases) EXPECT_EQ(MessageBubble::widthLimit(c.offered, 1000), c.limit) << c.offered.value_or(-1);
}

TEST(MessageBubbleLinks, TheCardGoesToTheFirstPageLink) {
  struct Case {
    const char* text;
    // The first text skips the PDF despite its capital suffix, then completes the www address with
    // https and drops the full stop. No link is expected for a bare domain without www, a host
    // without a dot, media and archive files, or a file address.
    std::optional<QString> link;
  } cases[] = {
      {"report https://files.example.com/q3.PDF and www.example.org/page.", q("https://www.example.org/page")},
      {"(see https://example.com/a/b).", q("https://example.com/a/b")},
      {"example.com alone", std::nullopt},
      {"intranet http://wiki/start", std::nullopt},
      {"only media https://x.example.com/a.png https://x.example.com/b.zip", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(LinkPreviewText::firstPreviewableUrl(q(c.text)), c.link) << c.text;
}

TEST(MessageBubbleLinks, LinksInTheTextOpenOnlyWebAddresses) {
  EXPECT_EQ(LinkifiedText::target(q("www.example.com.")), QUrl(q("https://www.example.com")));
  EXPECT_EQ(LinkifiedText::target(q("https://example.com/x)];")), QUrl(q("https://example.com/x")));
  EXPECT_FALSE(LinkifiedText::target(q("javascript://alert(1)")));
  // Markup typed by a user must come out escaped, while the anchor around the address is real. The
  // blank line becomes two breaks with a zero-width space between them.
  const QString html = LinkifiedText::html(q("<b>hi</b> www.example.com\n\nend"), Qt::white);
  EXPECT_TRUE(html.contains(q("&lt;b&gt;hi&lt;/b&gt;")));
  EXPECT_TRUE(html.contains(q(">www.example.com</a>")));
  EXPECT_TRUE(html.contains(q("<br>&#8203;<br>")));
}

class MessageBubbleTest : public test::ChatFieldTest {
 protected:
  // The bubble is a child of the page, so it goes before the base fixture is torn down; otherwise
  // both could delete it. The clipboard's placer, folder and pending state are static and would
  // leak into the next test.
  void TearDown() override {
    bubble.reset();
    MessageClipboard::setFilePlacerForTesting({});
    MessageClipboard::setCopyFolderForTesting({});
    MessageClipboard::clearPendingForTesting();
    ChatFieldTest::TearDown();
  }
  // Replaces the bubble of an earlier call, so references and child pointers taken from that one
  // are dead afterwards. Events are settled before returning, so the layout can be measured at
  // once.
  MessageBubble& show(MessageBubbleData data) {
    bubble = std::make_unique<MessageBubble>(std::move(data), &offlinePreviews(), &page);
    bubble->resize(600, 300);
    bubble->show();
    window.show();
    settleEvents();
    return *bubble;
  }
  // Visibility is judged relative to the bubble, so a part counts when neither it nor a parent
  // below the bubble is hidden. Without a name, all children of the type are considered.
  template <typename T>
  QList<T*> visible(const char* name = nullptr) {
    QList<T*> out;
    for (T* w : bubble->findChildren<T*>(name ? q(name) : QString())) {
      if (w->isVisibleTo(bubble.get())) out << w;
    }
    return out;
  }
  QString image(const char* name) {
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString path = dir.filePath(q(name));
    picture.save(path);
    return path;
  }
  std::unique_ptr<MessageBubble> bubble;
};

TEST_F(MessageBubbleTest, WhatTheBoxShows) {
  const QString photo = image("photo.png");
  // Text of spaces only counts as no text, so no label is expected. The local flag is what lets
  // the path be read and the tile become an image.
  show({.text = q("   "), .isMine = true, .senderName = q("Me"), .showSenderName = true,
        .attachments = {Json{{"path", photo.toStdString()}, {"name", "photo.png"}}}, .localAttachments = true});
  EXPECT_TRUE(visible<QLabel>("messageText").isEmpty());
  EXPECT_TRUE(visible<QLabel>("senderLine").isEmpty());  // never on the user's own messages
  ASSERT_EQ(visible<AttachmentTile>().size(), 1);
  EXPECT_EQ(visible<AttachmentTile>()[0]->kind(), AttachmentTile::Kind::Image);
  EXPECT_EQ(bubble->menuEntries(), QStringList{q("Copy Message")});

  // The same entry from the server: its path is not read.
  show({.text = q("hi www.example.org/a"), .senderName = q("Dana"), .showSenderName = true,
        .attachments = {Json{{"path", photo.toStdString()}, {"name", "photo.png"}}}, .onReport = [] {}});
  ASSERT_EQ(visible<AttachmentTile>().size(), 1);
  EXPECT_EQ(visible<AttachmentTile>()[0]->kind(), AttachmentTile::Kind::File);
  EXPECT_EQ(visible<QLabel>("senderLine").size(), 1);
  // The report entry comes with the onReport callback, which the user's own message above was not
  // given.
  EXPECT_EQ(bubble->menuEntries(), (QStringList{q("Copy Message"), q("Report Message")}));
  ASSERT_TRUE(bubble->linkCard());
  EXPECT_EQ(bubble->linkCard()->url(), q("https://www.example.org/a"));

  show({.text = q("failed"), .isMine = true, .isFailed = true});
  EXPECT_EQ(visible<QLabel>("messageFailed").size(), 1);
  EXPECT_TRUE(visible<QLabel>("messageTime").isEmpty());
}

TEST_F(MessageBubbleTest, MenuEntriesAreAsTallAsARow) {
  show({.text = q("hi"), .senderName = q("Dana"), .showSenderName = true, .onReport = [] {}});
  // The click runs its handler before returning, so the menu must open without blocking for the
  // checks below to be reached.
  bubble->findChild<QToolButton*>(QStringLiteral("messageMoreButton"))->click();
  QMenu* menu = bubble->findChild<QMenu*>();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 2);
  for (QAction* action : menu->actions()) EXPECT_GE(menu->actionGeometry(action).height(), 40) << action->text().toStdString();
  menu->close();
}

TEST_F(MessageBubbleTest, TheBoxFollowsTheWidthOffered) {
  show({.text = q("A message long enough to fill a line of any bubble, and then some more words after it.")});
  for (int width : {1000, 300, 150}) {
    bubble->resize(width, 300);
    // The box takes its new limit only once the resize has been processed. At 1000 that is 480, at
    // 150 it is 160, wider than the bubble.
    settleEvents();
    EXPECT_EQ(bubble->box()->maximumWidth(), MessageBubble::widthLimit(width, 1000)) << width;
  }
}

// A text that fits the limit stays on one line, on either side; a longer one fills the limit and wraps.
TEST_F(MessageBubbleTest, TextWrapsOnlyAtTheLimit) {
  for (bool mine : {true, false}) {
    show({.text = q("See you at the office around nine tomorrow"), .isMine = mine});
    bubble->resize(700, 300);
    settleEvents();
    const auto* text = bubble->findChild<QLabel*>(q("messageText"));
    ASSERT_TRUE(text);
    // At the width the bubble gives it, the text takes one line (the test's bubble is taller than a feed
    // would make it, so the label's own height says nothing).
    EXPECT_LT(text->heightForWidth(text->width()), 2 * text->fontMetrics().lineSpacing()) << mine;
    EXPECT_LT(bubble->box()->width(), bubble->box()->maximumWidth()) << "only as wide as the text needs";

    show({.text = q("A message long enough to fill a line of any bubble, and then some more words after it, and "
                    "a few more still, so that it has to wrap."),
          .isMine = mine});
    bubble->resize(700, 300);
    settleEvents();
    EXPECT_EQ(bubble->box()->width(), bubble->box()->maximumWidth()) << mine;
  }
}

TEST_F(MessageBubbleTest, ACopiedMessagePastedIntoTheComposerBringsItsFiles) {
  MessageClipboard::setCopyFolderForTesting(dir.filePath(q("copies")));
  ChatField& composer = make(teamChatAttachmentRules());
  const QString photo = image("photo.png");
  for (bool placed : {true, false}) {
    // Both rounds share one composer; without clearing it, the second would count two attachments.
    composer.clearComposer();
    // The empty placer is the value TearDown restores, leaving the clipboard its own way of
    // placing files. The lambda refuses them, which forces the route through the text marker.
    MessageClipboard::setFilePlacerForTesting(placed ? MessageClipboard::FilePlacer() : [](const QStringList&) { return false; });
    show({.text = q("Look at this"), .isMine = true,
          .attachments = {Json{{"path", photo.toStdString()}, {"name", "photo.png"}, {"type", "image/png"}}},
          .localAttachments = true});
    awaitSync(bubble->copyMessage());
    EXPECT_EQ(toastTitle(), q("Copied to clipboard"));
    // U+2063 is an invisible separator. It and the marker word precede the text on the clipboard,
    // and the paste has to strip both, as the draft check below shows.
    if (!placed) EXPECT_EQ(QApplication::clipboard()->text(), QChar(0x2063) + q("tolvane-file:Look at this"));
    awaitSync(composer.pasteClipboard());
    ASSERT_EQ(composer.attachments().size(), 1) << placed;
    // Only the ending is compared, because the copy's name has something put before the original
    // one.
    EXPECT_TRUE(composer.attachments()[0].name.endsWith(q("_photo.png")));
    EXPECT_EQ(composer.draftText(), q("Look at this")) << placed;
  }
}

TEST_F(MessageBubbleTest, ACopyThatFailsSaysSo) {
  MessageClipboard::setCopyFolderForTesting(dir.filePath(q("copies")));
  // The attachment has a url and no path, so there is no local file to copy. The failure must
  // reach the user as a toast, with the awaited copy still finishing normally.
  show({.text = q("remote"), .attachments = {Json{{"url", "https://elsewhere.example.com/a.jpg"}, {"name", "a.jpg"}}}});
  awaitSync(bubble->copyMessage());
  EXPECT_EQ(toastTitle(), q("Could not copy file"));
}

TEST_F(MessageBubbleTest, ThePreviewZoomsAndSavesUnderUniqueNames) {
  const QString photo = image("holiday.png");
  ImagePreview preview(photo, q("holiday.png"), &page);
  preview.resize(600, 400);
  preview.show();
  settleEvents();
  EXPECT_TRUE(preview.view()->image()->isLoaded());
  // Far below the minimum, so the scale is expected to stop at kMinScale.
  preview.view()->setScale(0.01);
  EXPECT_EQ(preview.view()->scale(), ZoomPanView::kMinScale);
  preview.view()->setScale(2.0);
  // Scale is relative to the 600 pixels of the preview, not to the 8 of the picture: 2.0 * 600 =
  // 1200.
  EXPECT_EQ(preview.view()->image()->width(), 1200);

  // Only a path at this point; the folder is not made here, so the first save has to create it.
  const QString folder = dir.filePath(q("saved"));
  awaitSync(preview.save(folder));
  // Saving again under the same name must keep the first file and number the second.
  awaitSync(preview.save(folder));
  QStringList names = QDir(folder).entryList(QDir::Files);
  // A space sorts before a full stop, which puts the numbered file first in the expected list.
  names.sort();
  EXPECT_EQ(names, (QStringList{q("holiday (1).png"), q("holiday.png")}));
  EXPECT_EQ(toastTitle(), q("Image saved"));
  // The button has to be usable again once the saves are over.
  EXPECT_TRUE(preview.saveButton()->isEnabled());
}

}  // namespace
}  // namespace tolvane

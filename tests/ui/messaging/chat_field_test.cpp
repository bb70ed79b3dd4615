/*
 * Drives the chat composer as a user would, with key clicks, pasted data, dropped files and button
 * clicks, and checks its draft, its attachment list and what it hands over for sending. Each test
 * gets a composer from the fixture's make(), which takes the attachment rules to apply. The
 * fixture also records sends in sent and image requests in fetched, and decides how both are
 * answered, so those answers must be set before the key press or paste that triggers them. Work
 * that finishes on the event loop is let through with settleEvents() before its result is read.
 * The last test calls the helpers for names, image types and image addresses directly, with no
 * composer.
 */
#include <algorithm>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QTextBoundaryFinder>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include "chat_field_fixture.h"
#include "core/locales/translate.h"
#include "presentation/widgets/chat_field/composer_attachment_tile.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/chat_field/chat_emoji_panel.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Encodes a 4 by 4 red square in memory, so the tests have a decodable picture without needing a
// file on disk.
QByteArray pngBytes() {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Lists the cursor positions that fall between user-visible characters, in UTF-16 units, with 0
// and the text's length included. For kClusters this gives 0, 1, 9, 11, 15, 19 and 20: the family
// takes 8 units, the accented e 2, the flag 4 and the thumbs-up 4.
QList<qsizetype> graphemeBoundaries(const QString& text) {
  QList<qsizetype> out;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  // toNextBoundary() answers -1 once the end has been passed, and that ends the loop.
  for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary()) out << at;
  return out;
}

// A family (a ZWJ sequence), a flag, an e with a combining acute, a thumbs-up with a skin tone.
const QString kClusters = QStringLiteral("a\U0001F469\u200D\U0001F469\u200D\U0001F467e\u0301\U0001F1EB\U0001F1F7"
                                         "\U0001F44D\U0001F3FDz");

}  // namespace

TEST_F(ChatFieldTest, AttachmentLimitsFollowTheHostsRules) {
  struct Case {
    const char* name;
    ChatAttachmentRules rules;
    QList<QPair<QString, qint64>> files;
    int accepted;
    QString toast;
  };
  // The two size cases sit on either side of 5 * 1024 * 1024 = 5,242,880 bytes: the limit itself
  // is accepted and one byte more is refused. Team chat takes the 6,000,000-byte file, and only
  // its sixth file is turned away, by the count.
  const QList<Case> cases{
      {"team chat takes five of any type and size",
       teamChatAttachmentRules(),
       {{"a.exe", 10}, {"b.bin", 6'000'000}, {"c.txt", 1}, {"d.png", 1}, {"e.zip", 1}, {"f.pdf", 1}},
       5,
       "Maximum 5 attachments allowed"},
      {"sms takes ten", smsAttachmentRules(), {}, 10, "Maximum 10 attachments allowed"},
      {"sms takes exactly 5,242,880 bytes", smsAttachmentRules(), {{"edge.jpg", 5'242'880}}, 1, ""},
      {"sms refuses 5,242,881 bytes", smsAttachmentRules(), {{"big.jpg", 5'242'881}}, 0, "big.jpg exceeds 5MB"},
      {"sms refuses a type outside the lists", smsAttachmentRules(), {{"setup.exe", 10}}, 0,
       "\"setup.exe\" format is not supported"},
      {"sms keeps a listed extension", smsAttachmentRules(), {{"card.VCF", 10}, {"clip.mov", 10}}, 2, ""},
  };
  // The case is copied, not referenced, because its file list may be filled in below.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    // An empty list stands for twelve small JPEGs, two more than the ten that SMS takes, so the
    // count alone decides.
    if (c.files.isEmpty())
      for (int i = 0; i < 12; ++i) c.files << qMakePair(QStringLiteral("p%1.jpg").arg(i), qint64(100));
    ChatField& composer = make(c.rules);
    // A toast left by the previous case would otherwise be read as this one's.
    Toast::clear();
    QStringList paths;
    for (const auto& [name, size] : c.files) paths << file(name, size);
    // The checks follow with no turn of the event loop between, so the paths have to be handled by
    // the time this call returns.
    composer.addAttachmentsFromPaths(paths);
    EXPECT_EQ(composer.attachments().size(), c.accepted);
    EXPECT_EQ(toastTitle(), c.toast);
  }
}

TEST_F(ChatFieldTest, MmsFilterReadsTypeThenExtension) {
  struct Case {
    QString mime, name;
    bool accepted;
  };
  // The name "photo" has no extension, so only its type, trimmed and compared without regard to
  // case, can let it in. The PDF is the reverse: its generic type says nothing and the extension
  // decides. A name that ends in a dot has an empty extension and is refused.
  for (const Case& c : QList<Case>{{" IMAGE/JPEG ", "photo", true},
                                   {"application/octet-stream", "report.PDF", true},
                                   {"application/x-ms-dos-executable", "setup.exe", false},
                                   {"", "noextension.", false},
                                   {"text/plain", "notes.txt", false}}) {
    EXPECT_EQ(isSupportedMmsAttachment(c.mime, c.name), c.accepted) << c.mime.toStdString() << " " << c.name.toStdString();
  }
}

TEST_F(ChatFieldTest, MimeTypesUseTheListsNames) {
  // The platform database calls these by other names; the backend checks the list's.
  struct Case {
    QString name, expected;
  };
  for (const Case& c : QList<Case>{{"memo.rtf", "text/rtf"},
                                   {"sound.ogg", "audio/ogg"},
                                   {"photo.jpg", "image/jpeg"},
                                   {"voice.amr", "audio/amr"},
                                   {"blob.zzq", "application/octet-stream"}}) {
    // The files are created with size 0, so there is no content to recognise and the answer has to
    // come from the name. An unknown extension ends as application/octet-stream.
    EXPECT_EQ(attachmentMimeType(file(c.name, 0), c.name), c.expected) << c.name.toStdString();
  }
}

TEST_F(ChatFieldTest, EnterSendsAndShiftEnterBreaksTheLine) {
  ChatField& composer = make(teamChatAttachmentRules());
  QTextEdit* edit = composer.editor();
  edit->setFocus();

  // With nothing to send, Return acts as an ordinary line break, which is why the draft then holds
  // a newline and is cleared before the next step.
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(sent.empty()) << "an empty draft is not sent";
  EXPECT_EQ(composer.draftText(), "\n");
  edit->clear();

  QTest::keyClicks(edit, "   ");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(sent.empty()) << "blanks alone are not sent";
  edit->clear();

  QTest::keyClicks(edit, "hello");
  QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(edit, "world");
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(composer.draftText(), "hello\nworld");
  // The keypad's Enter arrives as a different key and with a modifier set, so a check for a bare
  // Key_Return would miss it.
  QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
  settleEvents();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, "hello\nworld");
  EXPECT_TRUE(composer.draftText().isEmpty()) << "a successful send empties the draft";

  // An attachment makes a draft sendable without any text; the message then goes out with an empty
  // body.
  composer.addAttachmentsFromPaths({file("only.pdf")});
  QTest::keyClick(edit, Qt::Key_Return);
  settleEvents();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].text, "");
  EXPECT_EQ(sent[1].attachments.size(), 1);
}

TEST_F(ChatFieldTest, FailedSendKeepsDraftAndAttachmentsAndASecondEnterWaits) {
  ChatField& composer = make(teamChatAttachmentRules());
  // Holding the send keeps it unfinished while the second Return and the direct submit() arrive.
  // Both flags must be set before the first Return.
  holdSends = true;
  sendSucceeds = false;
  composer.addAttachmentsFromPaths({file("doc.pdf")});
  composer.editor()->setPlainText("  report  ");
  QTest::keyClick(composer.editor(), Qt::Key_Return);
  EXPECT_TRUE(composer.isSending());
  QTest::keyClick(composer.editor(), Qt::Key_Return);
  // Called directly, submit() does not pass through the key handling, so the rule of one send at a
  // time has to hold there as well.
  composer.submit();
  EXPECT_EQ(sent.size(), 1u) << "one send at a time";
  // The blanks around the draft are trimmed from what is sent.
  EXPECT_EQ(sent[0].text, "report");

  release(true);
  settleEvents();
  EXPECT_FALSE(composer.isSending());
  // Only the word is looked for, which leaves open whether the blanks around it are kept.
  EXPECT_TRUE(composer.draftText().contains("report"));
  EXPECT_EQ(composer.attachments().size(), 1);
}

TEST_F(ChatFieldTest, DroppedFolderAndExecutableAreRefused) {
  ChatField& composer = make(smsAttachmentRules());
  // The folder's name ends in a permitted extension, so a check of the name alone would let it
  // through.
  QDir(dir.path()).mkdir("album.jpg");
  composer.handleDroppedFiles({QUrl::fromLocalFile(dir.filePath("album.jpg")), QUrl::fromLocalFile(file("run.exe")),
                               QUrl::fromLocalFile(file("ok.png"))});
  ASSERT_EQ(composer.attachments().size(), 1);
  EXPECT_EQ(composer.attachments()[0].name, "ok.png");
  EXPECT_EQ(composer.attachments()[0].mimeType, "image/png");
}

TEST_F(ChatFieldTest, PastedImageBytesBecomeATemporaryAttachmentThatClearRemoves) {
  ChatField& composer = make(smsAttachmentRules());
  QMimeData data;
  // The clipboard carries a decoded image here, not PNG bytes, so the composer has to encode it
  // before there is a file to attach.
  data.setImageData(QImage::fromData(pngBytes()));
  composer.paste(&data);
  settleEvents();
  ASSERT_EQ(composer.attachments().size(), 1);
  // Copied because clearComposer() empties the list, and the path is still needed afterwards to
  // see that the file has gone.
  const ChatAttachmentModel pasted = composer.attachments()[0];
  EXPECT_EQ(pasted.name, "pasted_image.png");
  EXPECT_EQ(pasted.mimeType, "image/png");
  EXPECT_TRUE(QFileInfo(pasted.path).fileName().startsWith("attach_"));
  EXPECT_TRUE(QFileInfo::exists(pasted.path));
  EXPECT_TRUE(composer.draftText().isEmpty());

  composer.clearComposer();
  EXPECT_FALSE(QFileInfo::exists(pasted.path));
}

TEST_F(ChatFieldTest, PasteSourcesInTheirOrder) {
  const QString png64 = QString::fromLatin1(pngBytes().toBase64());
  struct Case {
    const char* name;
    QString text, html;
    // No value makes the fetch fail. A value is the body that comes back, whether or not it is a
    // picture.
    std::optional<QByteArray> fetchAnswer;
    int attachments;
    QString draft;
    QStringList fetched;
  };
  // The plain http case has a good picture ready as its answer, so if the address were fetched an
  // attachment would show up. In the two cases where the fetch brings no usable picture, the
  // address itself lands in the draft, so the paste is not lost.
  const QList<Case> cases{
      {"plain text goes in at the cursor", "hello", {}, {}, 0, "hello", {}},
      {"a data-URL image in HTML", {}, "<p><IMG alt=x SRC=\"data:image/png;base64," + png64 + "\"></p>", {}, 1, "", {}},
      {"an https image address", "https://img.example/cat.png", {}, pngBytes(), 1, "", {"https://img.example/cat.png"}},
      {"an address that fails goes in as text", "https://img.example/x", {}, std::nullopt, 0,
       "https://img.example/x", {"https://img.example/x"}},
      {"plain http is not fetched", "http://img.example/cat.png", {}, pngBytes(), 0, "http://img.example/cat.png", {}},
      {"fetched bytes that are no image", "https://img.example/page", {}, QByteArray("<html>hello</html>"), 0,
       "https://img.example/page", {"https://img.example/page"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatField& composer = make(smsAttachmentRules());
    // The fixture's list grows across cases, so it is emptied to compare this case's requests
    // alone.
    fetched.clear();
    fetchAnswer = c.fetchAnswer;
    QMimeData data;
    // Only the formats a case names are set, so that the composer does not find an empty text or
    // HTML entry.
    if (!c.text.isEmpty()) data.setText(c.text);
    if (!c.html.isEmpty()) data.setHtml(c.html);
    composer.paste(&data);
    settleEvents();
    EXPECT_EQ(composer.attachments().size(), c.attachments);
    EXPECT_EQ(composer.draftText(), c.draft);
    EXPECT_EQ(fetched, c.fetched);
    // The pasting state has to end after a failed fetch too, not only after a picture was
    // attached.
    EXPECT_FALSE(composer.isPasting());
  }
}

TEST_F(ChatFieldTest, PastedFilesAreCheckedLikeAnyOther) {
  ChatField& composer = make(smsAttachmentRules());
  QMimeData data;
  // One refused file does not take the others with it: the JPEG is attached and the toast names
  // the executable.
  data.setUrls({QUrl::fromLocalFile(file("one.jpg")), QUrl::fromLocalFile(file("two.exe"))});
  composer.paste(&data);
  settleEvents();
  ASSERT_EQ(composer.attachments().size(), 1);
  EXPECT_EQ(composer.attachments()[0].name, "one.jpg");
  EXPECT_EQ(toastTitle(), "\"two.exe\" format is not supported");
}

TEST_F(ChatFieldTest, CursorAndSelectionNeverSplitAGrapheme) {
  ChatField& composer = make(teamChatAttachmentRules());
  QTextEdit* edit = composer.editor();
  edit->setPlainText(kClusters);
  const QList<qsizetype> boundaries = graphemeBoundaries(kClusters);

  // textCursor() returns a copy, so a move takes effect in the editor only through
  // setTextCursor().
  QTextCursor cursor = edit->textCursor();
  cursor.movePosition(QTextCursor::Start);
  edit->setTextCursor(cursor);
  QList<qsizetype> visited{0};
  // Six presses cross the six clusters, and the other four must leave the cursor at the end,
  // position 20.
  for (int i = 0; i < 10; ++i) {
    QTest::keyClick(edit, Qt::Key_Right);
    visited << edit->textCursor().position();
  }
  for (qsizetype p : visited) EXPECT_TRUE(boundaries.contains(p)) << "cursor stopped inside a cluster at " << p;
  EXPECT_EQ(edit->textCursor().position(), kClusters.size());

  // A cut of the second character takes the whole family.
  cursor.setPosition(1);
  edit->setTextCursor(cursor);
  QTest::keyClick(edit, Qt::Key_Right, Qt::ShiftModifier);
  edit->cut();
  // The family is three surrogate pairs and two joiners, 3 * 2 + 2 = 8 units, starting at position
  // 1. remove() changes its string in place, hence the copy.
  EXPECT_EQ(composer.draftText(), QString(kClusters).remove(1, 8));
}

TEST_F(ChatFieldTest, LongTokensWrapAtGraphemesAndAreSentAsTyped) {
  ChatField& composer = make(teamChatAttachmentRules());
  composer.resize(300, 200);
  // The address starts at 20 characters and grows by tens to 200, with no space at which it could
  // break. With the space and twelve times 20 units of clusters, the text is 441 units long.
  QString url = QStringLiteral("https://example.com/");
  while (url.size() < 200) url += QStringLiteral("abcdefghij");
  const QString text = url + QStringLiteral(" ") + QString(kClusters).repeated(12);
  composer.editor()->setPlainText(text);
  // Sets the wrap width by hand, so the lines are laid out for the viewport before they are
  // counted.
  composer.editor()->document()->setTextWidth(composer.editor()->viewport()->width());

  const QList<qsizetype> boundaries = graphemeBoundaries(text);
  int lines = 0;
  // A line's textStart() counts from its own block, so the block's position is added before
  // comparing with boundaries of the whole text.
  for (QTextBlock block = composer.editor()->document()->begin(); block.isValid(); block = block.next()) {
    QTextLayout* layout = block.layout();
    lines += layout->lineCount();
    for (int i = 0; i < layout->lineCount(); ++i)
      EXPECT_TRUE(boundaries.contains(block.position() + layout->lineAt(i).textStart()))
          << "a line starts inside a cluster";
  }
  EXPECT_GT(lines, 2);

  composer.submit();
  settleEvents();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, text);
  // Wrapping must not be bought by putting zero-width spaces into the text, since they would
  // travel with the message.
  EXPECT_FALSE(sent[0].text.contains(QChar(0x200B)));
}

TEST_F(ChatFieldTest, EmojiPanelInsertsInPlaceOfTheSelection) {
  ChatField& composer = make(teamChatAttachmentRules());
  EXPECT_EQ(ChatEmojiPanel::faces().size(), 89);
  EXPECT_EQ(ChatEmojiPanel::hands().size(), 32);
  composer.editor()->setPlainText("I am sad");
  QTextCursor cursor = composer.editor()->textCursor();
  cursor.setPosition(5);
  cursor.setPosition(8, QTextCursor::KeepAnchor);
  composer.editor()->setTextCursor(cursor);
  composer.toggleEmojiPanel();
  EXPECT_TRUE(composer.emojiVisible());
  // The open panel blocks typing, yet insertText() still has to reach the draft and replace the
  // selection.
  EXPECT_TRUE(composer.editor()->isReadOnly());
  composer.insertText(ChatEmojiPanel::hands()[8]);
  EXPECT_EQ(composer.draftText(), QStringLiteral("I am ✌️"));
  composer.toggleEmojiPanel();
  EXPECT_FALSE(composer.emojiVisible());
  EXPECT_FALSE(composer.editor()->isReadOnly());
}

// Eight columns across the panel's width, 4 apart, each cell as high as it is wide, at any width.
TEST_F(ChatFieldTest, EmojiCellsAreSquareAcrossThePanel) {
  ChatField& composer = make(teamChatAttachmentRules());
  composer.toggleEmojiPanel();
  ASSERT_TRUE(composer.emojiPanel());
  for (const int width : {360, 640}) {
    SCOPED_TRACE(width);
    composer.emojiPanel()->resize(width, composer.emojiPanel()->height());
    // The cells take their new size when the layout runs, so they are measured only after this.
    settleEvents();
    QList<QToolButton*> shown;
    // findChildren() also returns cells that are not on show, such as those of another group.
    // isVisibleTo() asks about visibility within the panel and so works whether or not the panel
    // itself is on screen.
    for (auto* cell : composer.emojiPanel()->findChildren<QToolButton*>(QStringLiteral("EmojiCell")))
      if (cell->isVisibleTo(composer.emojiPanel())) shown << cell;
    ASSERT_EQ(shown.size(), ChatEmojiPanel::faces().size());
    for (auto* cell : shown) ASSERT_EQ(cell->width(), cell->height());
    const int row = shown[0]->y();
    int inRow = 0;
    // Each comparison adds 1 or 0, which counts the cells level with the first one.
    for (auto* cell : shown) inRow += cell->y() == row;
    EXPECT_EQ(inRow, 8);
    EXPECT_EQ(shown[1]->x() - shown[0]->x(), shown[0]->width() + 4);
    // Eight equal cells of whole pixels can leave up to 7 pixels over, so the last one need not
    // touch the edge exactly. Cell positions are relative to their parent, hence the parent's
    // width.
    EXPECT_GE(shown[7]->geometry().right(), shown[0]->parentWidget()->width() - 4 - 8) << "the row fills the width";
  }
}

TEST_F(ChatFieldTest, RemovingAPastedImageRemovesItsFile) {
  ChatField& composer = make(teamChatAttachmentRules());
  composer.addImageBytes(QByteArray(pngBytes()));
  settleEvents();
  ASSERT_EQ(composer.attachments().size(), 1);
  // Taken before the removal, after which there is no entry left to ask.
  const QString path = composer.attachments()[0].path;
  composer.removeAttachment(0);
  EXPECT_TRUE(composer.attachments().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(path));
}

// A name already taken (another paste in the same millisecond, here or in another window) is left alone: the
// paste takes the next free one.
TEST_F(ChatFieldTest, APasteWhoseFileNameIsTakenTakesTheNextFreeOne) {
  ChatField& composer = make(teamChatAttachmentRules());
  const qint64 now = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch();
  QStringList taken;
  // Occupies one name for each millisecond of the next two seconds, so whichever of them the paste
  // falls in, its first choice exists already. The number in the name is the millisecond times
  // 1000, which leaves 999 unused numbers before the next taken one.
  for (qint64 ms = now; ms < now + 2000; ++ms) {
    taken << QDir(QDir::tempPath()).filePath(QStringLiteral("attach_%1_pasted_image.png").arg(ms * 1000));
    QFile file(taken.last());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << taken.last().toStdString();
    file.write("someone else's");
  }
  // A failed ASSERT returns from the test early; the guard still removes the two thousand files
  // then.
  const auto cleanUp = qScopeGuard([&] {
    for (const QString& path : taken) QFile::remove(path);
  });
  composer.addImageBytes(QByteArray(pngBytes()));
  settleEvents();
  ASSERT_EQ(composer.attachments().size(), 1);
  const QString path = composer.attachments()[0].path;
  EXPECT_FALSE(taken.contains(path));
  QFile pasted(path);
  ASSERT_TRUE(pasted.open(QIODevice::ReadOnly));
  // Bytes that are a picture already are stored as they came, not encoded again.
  EXPECT_EQ(pasted.readAll(), QByteArray(pngBytes()));
  for (const QString& other : taken) {
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_EQ(file.readAll(), "someone else's");
  }
  // The guard knows only the taken names; the pasted file goes with the composer's own clearing.
  composer.clearComposer();
}

// A picture shows itself in its tile, a document (or an image that cannot be read) an icon; each tile's badge
// removes its own attachment, and the add-more tile stays while more fit.
TEST_F(ChatFieldTest, TheStripShowsPicturesAndIconsAndEachBadgeRemovesItsTile) {
  ChatField& composer = make(teamChatAttachmentRules());
  composer.addImageBytes(QByteArray(pngBytes()));
  // The pasted picture has to be in the list before the drop, because the checks below rely on it
  // being first.
  settleEvents();
  composer.handleDroppedFiles({QUrl::fromLocalFile(file("minutes.pdf")), QUrl::fromLocalFile(file("broken.png"))});
  settleEvents();
  ASSERT_EQ(composer.attachments().size(), 3);
  QList<ComposerAttachmentTile*> tiles = composer.findChildren<ComposerAttachmentTile*>();
  ASSERT_EQ(tiles.size(), 3);
  // findChildren() follows the object tree, not the screen, so the tiles are sorted from left to
  // right to match the attachments' order.
  std::sort(tiles.begin(), tiles.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
  EXPECT_EQ(tiles[0]->findChild<ElidedLabel*>()->text(), "pasted_image.png");
  EXPECT_TRUE(tiles[0]->showsPicture());
  EXPECT_FALSE(tiles[1]->showsPicture());
  EXPECT_FALSE(tiles[2]->showsPicture()) << "sixteen zero bytes are no picture";
  EXPECT_EQ(composer.findChildren<ComposerAddMoreTile*>().size(), 1);

  // Removing the middle tile shows that a badge is tied to its own attachment, as the first and
  // last must remain.
  tiles[1]->removeButton()->click();
  settleEvents();
  ASSERT_EQ(composer.attachments().size(), 2);
  EXPECT_EQ(composer.attachments()[0].name, "pasted_image.png");
  EXPECT_EQ(composer.attachments()[1].name, "broken.png");
}

// The attach button's own file dialog: what the user accepts is attached once the dialog has closed (a dialog
// deleted on close took the choice with it), and a cancel attaches nothing.
TEST_F(ChatFieldTest, FilesChosenInTheAttachDialogAreAttached) {
  ChatField& composer = make(teamChatAttachmentRules());
  const QString agenda = file("agenda.pdf");
  QToolButton* attach = nullptr;
  // The button is found by its translated tooltip, so the lookup follows the language in use.
  for (QToolButton* button : composer.findChildren<QToolButton*>())
    if (button->toolTip() == translate(QStringLiteral("Attach"))) attach = button;
  ASSERT_NE(attach, nullptr);
  const auto choose = [&](const std::optional<QString>& path) {
    // Armed before the click: if the click runs the dialog in a loop of its own, the timer fires
    // inside that loop, and otherwise during settleEvents(). Armed afterwards, it could never
    // close a dialog that blocks the click.
    QTimer::singleShot(0, &composer, [path] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog || !dialog->isVisible()) continue;
        if (path) dialog->selectFile(*path);
        // accept() is protected in QFileDialog but public in QDialog, so the call goes through the
        // base class and still reaches the dialog's own version.
        path ? static_cast<QDialog*>(dialog)->accept() : dialog->reject();
      }
    });
    attach->click();
    settleEvents();
  };
  choose(std::nullopt);
  EXPECT_TRUE(composer.attachments().isEmpty());
  choose(agenda);
  ASSERT_TRUE(waitUntil([&] { return composer.attachments().size() == 1; }, 5000));
  EXPECT_EQ(composer.attachments()[0].name, "agenda.pdf");
  settleEvents();
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<QFileDialog*>(w) && w->isVisible());
}

TEST(ChatAttachmentRules, SmallHelpers) {
  // Each of the nine characters that are not allowed in file names becomes one underscore, so the
  // length stays the same.
  EXPECT_EQ(cleanTempFileName(R"(a\b/c:d*e?f"g<h>i|j.png)"), "a_b_c_d_e_f_g_h_i_j.png");
  EXPECT_EQ(extensionForImageMime(" IMAGE/JPEG "), "jpg");
  EXPECT_EQ(extensionForImageMime("image/x-ms-bmp"), "bmp");
  // Types that are not known images fall back to png, and so do unrecognised bytes in the next
  // check.
  EXPECT_EQ(extensionForImageMime("application/zip"), "png");
  EXPECT_EQ(sniffImageMime(QByteArray(40, 'x')), "image/png");
  // Three bytes are too few for the PNG signature, even though they match its start.
  EXPECT_FALSE(looksLikeImageBytes(QByteArray("\x89PN", 3)));
  // The length is given because the text holds zero bytes, at which a plain conversion would stop
  // after "RIFF".
  EXPECT_TRUE(looksLikeImageBytes(QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16)));
  // The address is read from an HTML attribute, so &amp; has to turn back into a plain ampersand.
  EXPECT_EQ(firstImageUrl("<img src='https://x/a.png?a=1&amp;b=2'>"), "https://x/a.png?a=1&b=2");
  EXPECT_EQ(firstImageUrl("<IMG width=3 src=https://x/b.png>"), "https://x/b.png");
  EXPECT_EQ(firstImageUrl("<p>no image</p>"), std::nullopt);
  // An empty payload and one that is not base64 both give no image, not an empty one.
  EXPECT_EQ(decodeDataImageUrl("data:image/png;base64,"), std::nullopt);
  EXPECT_EQ(decodeDataImageUrl("data:image/png;base64,!!!"), std::nullopt);
}

// The sidebar state and view against the backend double: notes ordered by their requests (an added note
// makes a running load stale), deletion that counts only what the server deleted, the permission gates,
// the call action, and the media card's thumbnails, "View all" and all-media dialog.
#include "ui/contacts/contacts_fixture.h"
#include "presentation/navigation/overlay.h"
#include "presentation/screens/contact_details/sidebar/contact_details_sidebar.h"
#include "presentation/screens/contact_details/sidebar/contact_sidebar_state.h"
#include "presentation/screens/contact_details/sidebar/sidebar_parts.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace tolvane {
namespace {

using test::waitUntil;

using test::q;

// Records addresses instead of letting the desktop open them. QDesktopServices calls the slot by
// its name, so the class needs Q_OBJECT, and with it the moc include at the end of the file.
class SystemHandler : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public Q_SLOTS:
  void open(const QUrl& url) { opened << url; }
};

const QStringList kNoteRights = {q("note.read"), q("note.create"), q("note.delete")};

// The state is the centre of this fixture: most tests drive it directly, and only those that call
// mountSidebar() also get a view and an overlay. Numbers to be called land in `dialled` through
// the port given to the state.
class ContactSidebarTest : public test::ContactsListTest {
 protected:
  void SetUp() override {
    ContactsListTest::SetUp();
    signInAs(test::contactsUser(kNoteRights));
    // URL handlers are global to the process, so TearDown has to unset the same three schemes
    // before `handler` is destroyed.
    for (const char* scheme : {"http", "https", "file"})
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &handler, "open");
    state = std::make_unique<ContactSidebarState>(ContactSidebarPorts{[this](const QString& n) { dialled << n; }});
  }
  void TearDown() override {
    // Replies still on their way would resume work on a state that is about to go, so the requests
    // are drained and their events handled before anything is destroyed.
    waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
    test::settleEvents();
    // The sidebar holds a plain pointer to the state and therefore goes first. Resetting it here
    // also takes it out of `page`, its parent widget, before the window deletes its children.
    sidebar.reset();
    state.reset();
    // Only mountSidebar() creates an overlay, so most tests have none to unregister.
    if (overlay) Overlay::setMain(nullptr);
    overlay.reset();
    for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    ContactsListTest::TearDown();
  }

  // The id 42 agrees with the contact_id in noteJson() and with the query checked in the first
  // test.
  static ContactModel saved(qint64 id = 42) { return ContactModel{.id = id, .name = q("Ada Okafor"), .phoneNumber = q("+15125550100")}; }
  static QString notePath() { return q("/api/organization/7/note"); }
  static Json noteJson(qint64 id, const char* content, const char* at) {
    return {{"id", id}, {"content", content}, {"created_at", at}, {"contact_id", 42}};
  }
  void showAndWait(const ContactModel& contact) {
    state->showContact(contact);
    ASSERT_TRUE(waitUntil([&] { return !state->isLoadingNotes(); }));
  }
  // Returns once the adding flag is down, whether the note was added or refused, so a test can use
  // it for both.
  void addNoteAndWait(const char* text) {
    auto add = state->addNote(q(text));
    ASSERT_TRUE(waitUntil([&] { return !state->isAddingNote(); }));
  }
  QStringList noteTexts() const {
    QStringList out;
    for (const NoteModel& n : state->notes.value()) out << n.content;
    return out;
  }
  // The sidebar is built on the fixture's state, so it shows whatever tests set there later.
  void mountSidebar() {
    window.resize(360, 900);
    auto* layout = new QVBoxLayout(&window);
    page = new QWidget(&window);
    layout->addWidget(page);
    sidebar = std::make_unique<ContactDetailsSidebar>(state.get(), ContactDetailsSidebar::Form::Panel, page);
    window.show();
    overlay = std::make_unique<Overlay>(&window, page);
    Overlay::setMain(overlay.get());
    test::settleEvents();
  }
  // isVisibleTo() asks whether a widget would show if `root` did, so the count does not depend on
  // the state of root's own ancestors.
  template <typename T>
  QList<T*> visible(QWidget* root) {
    QList<T*> out;
    for (T* w : root->findChildren<T*>())
      if (w->isVisibleTo(root)) out << w;
    return out;
  }

  SystemHandler handler;
  QStringList dialled;
  std::unique_ptr<ContactSidebarState> state;
  QWidget window;
  QWidget* page = nullptr;
  std::unique_ptr<ContactDetailsSidebar> sidebar;
  std::unique_ptr<Overlay> overlay;
};

TEST_F(ContactSidebarTest, LoadKeepsRealNotesNewestFirst) {
  // Of the four notes, the one with id 0 and the one holding only blanks are dropped. The other
  // two are sorted by time, March before January, although the reply lists them the other way
  // round.
  backend.script({{"path", notePath().toStdString()}, {"method", "GET"},
                  {"json", {{"success", true},
                            {"data", Json::array({noteJson(1, "old", "2024-01-01T10:00:00Z"), noteJson(0, "no id", "2024-05-01T10:00:00Z"),
                                                  noteJson(3, "  ", "2024-05-01T10:00:00Z"), noteJson(2, "new", "2024-03-01T10:00:00Z")})}}}});
  showAndWait(saved());
  EXPECT_EQ(noteTexts(), (QStringList{q("new"), q("old")}));
  EXPECT_EQ(backend.requestsTo(notePath())[0]["query"]["contact_id"][0], "42");
}

TEST_F(ContactSidebarTest, ANoteAddedWhileALoadRunsMakesTheLoadStale) {
  showAndWait(saved());
  addNoteAndWait("earlier");
  // The slow reply holds an empty list. If it were applied after the second note is added, it
  // would wipe both notes.
  backend.script({{"path", notePath().toStdString()}, {"method", "GET"}, {"delay_ms", 600},
                  {"json", {{"success", true}, {"data", Json::array()}}}});
  auto load = state->loadNotes();
  // Showing the contact and adding "earlier" made two requests to this path, so the third is the
  // slow load. Waiting for it makes sure the load is really under way before the next note is
  // added.
  ASSERT_TRUE(waitUntil([&] { return backend.requestsTo(notePath()).size() >= 3; }));
  addNoteAndWait("added during the load");
  // Adding the note ends the loading state at once, although the old reply is still to come.
  EXPECT_FALSE(state->isLoadingNotes());
  // The late reply has to arrive before the texts are compared, otherwise its being ignored would
  // not be tested.
  ASSERT_TRUE(waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; }));
  test::settleEvents();
  EXPECT_EQ(noteTexts(), (QStringList{q("added during the load"), q("earlier")}));
}

TEST_F(ContactSidebarTest, DeleteRemovesOnlyWhatTheServerDeleted) {
  showAndWait(saved());
  addNoteAndWait("keep me");
  const NoteModel note = state->notes.at(0);
  struct Case {
    const char* what;
    int status;
    Json json;
    const char* toast;  // none: deleted
  };
  // A reply with status 200 but success false still counts as a failure and gets the general text;
  // the 404 shows the message from the server.
  const Case cases[] = {
      {"success false", 200, {{"success", false}, {"message", "You can only delete your own notes."}}, "Failed to delete note"},
      {"not found", 404, {{"success", false}, {"message", "Gone"}}, "Gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    toasts->errors.clear();
    backend.script({{"path", (notePath() + q("/%1").arg(note.id)).toStdString()}, {"status", c.status}, {"json", c.json}});
    auto del = state->deleteNote(note);
    // Checked without running the event loop first: the id is marked as soon as deleteNote() is
    // called, and that mark is what refuses the second call below.
    EXPECT_TRUE(state->deletingNoteIds().contains(note.id));
    auto again = state->deleteNote(note);  // refused while the first is in flight
    ASSERT_TRUE(waitUntil([&] { return state->deletingNoteIds().isEmpty(); }));
    EXPECT_EQ(noteTexts(), QStringList{q("keep me")});
    EXPECT_EQ(toasts->errors, QStringList{q(c.toast)});
  }
  // Both scripted replies are used up, so the double's own route answers this deletion and the
  // note really goes.
  auto del = state->deleteNote(note);
  ASSERT_TRUE(waitUntil([&] { return state->notes.isEmpty(); }));
  // One request for each of the two failing cases and one for the deletion that worked; the
  // refused repeats sent nothing.
  EXPECT_EQ(backend.requestsTo(notePath() + q("/%1").arg(note.id)).size(), 3u);
}

TEST_F(ContactSidebarTest, PermissionsAndOwnersGateTheRequests) {
  signInAs(test::contactsUser({q("note.create")}));
  showAndWait(saved());
  EXPECT_TRUE(backend.requestsTo(notePath()).empty());  // no read right: nothing asked
  signInAs(test::contactsUser(kNoteRights));
  // A contact with neither id nor number has no owner for a note: loading asks for nothing, and
  // adding shows an error without sending.
  showAndWait(ContactModel{.name = q("Nobody")});
  addNoteAndWait("text");
  EXPECT_EQ(toasts->errors, QStringList{q("Something went wrong")});
  EXPECT_TRUE(backend.requestsTo(notePath()).empty());
  // Without an id the number identifies the owner, sent in its full form: (512) 555-0177 becomes
  // +15125550177.
  showAndWait(ContactModel{.name = q("Walk-in"), .phoneNumber = q("(512) 555-0177")});
  EXPECT_EQ(backend.requestsTo(notePath())[0]["query"]["phone_number"][0], "+15125550177");
}

TEST_F(ContactSidebarTest, CallClosesTheDrawerFirstAndSkipsEmptyNumbers) {
  QStringList steps;
  bool open = true;
  // The drawer is reduced to three functions over the local flag `open`, so the test can see
  // whether and how often it was closed.
  state->attachDrawer({.open = [&] { open = true; }, .close = [&] { open = false; steps << q("close"); },
                       .isOpen = [&] { return open; }});
  // Set directly instead of through showContact(), so no notes are requested.
  state->contact.set(ContactModel{.name = q("No number")});
  state->makeCall();
  // With no number there is neither a call nor a closed drawer.
  EXPECT_TRUE(dialled.isEmpty());
  EXPECT_TRUE(open);
  state->contact.set(saved());
  state->makeCall();
  EXPECT_FALSE(open);
  EXPECT_EQ(steps, QStringList{q("close")});
  EXPECT_EQ(dialled, QStringList{q("+15125550100")});
}

TEST_F(ContactSidebarTest, LinkSearchClosesEmpty) {
  state->sharedLinks.set({{q("https://a.test"), q("a.test"), {}}, {q("https://b.test"), q("b.test"), {}}});
  state->toggleLinkSearch();
  // Matches b.test without regard to case; a.test does not contain "b.t".
  state->linkSearchQuery.set(q("B.T"));
  EXPECT_EQ(state->visibleLinks().size(), 1);
  // The second toggle closes the search and clears the query with it, so no hidden filter stays on
  // the list.
  state->toggleLinkSearch();
  EXPECT_TRUE(state->linkSearchQuery().isEmpty());
  EXPECT_EQ(state->visibleLinks().size(), 2);
}

ContactMediaItem picture(int i) { return {q("https://media.test/p%1.png").arg(i), {}, q("p%1.png").arg(i), q("image/png")}; }
// Has an address but is neither picture nor video, so the card counts it without giving it a
// thumbnail.
const ContactMediaItem kPdf{q("https://media.test/doc.pdf"), {}, q("doc.pdf"), q("application/pdf")};

TEST_F(ContactSidebarTest, MediaCardShowsSixThumbnailsAndViewAllWhenSomethingIsLeftOut) {
  struct Case {
    const char* what;
    QList<ContactMediaItem> items;
    int thumbs;
    bool viewAll;
  };
  QList<ContactMediaItem> seven, fiveAndPdf;
  for (int i = 0; i < 7; ++i) seven << picture(i);
  for (int i = 0; i < 5; ++i) fiveAndPdf << picture(i);
  fiveAndPdf << kPdf;
  // Seven pictures leave one out after six thumbnails, and five with a pdf leave out the pdf, so
  // both offer the button. A lone pdf yields no thumbnail and no button; the card shows its empty
  // text while the badge still says 1.
  const Case cases[] = {{"seven pictures", seven, 6, true}, {"five and a pdf", fiveAndPdf, 5, true},
                        {"only a pdf", {kPdf}, 0, false}};
  mountSidebar();
  auto* card = sidebar->findChild<QWidget*>(q("mediaCard"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state->mediaItems.set(c.items);
    test::settleEvents();
    // Only visible thumbnails are counted, so hidden ones left in the card would not disturb the
    // result.
    EXPECT_EQ(visible<sidebar::MediaThumb>(card).size(), c.thumbs);
    EXPECT_EQ(visible<QPushButton>(card).size(), c.viewAll ? 1 : 0);
    EXPECT_EQ(card->findChild<QLabel*>(q("sectionBadge"))->text(), QString::number(c.items.size()));
    bool empty = false;
    for (QLabel* label : visible<QLabel>(card)) empty |= label->text() == q("No media yet");
    EXPECT_EQ(empty, c.thumbs == 0);
  }
}

TEST_F(ContactSidebarTest, AllMediaDialogOpensFilesOnlyAsWebAddresses) {
  mountSidebar();
  // The third item has a local path and no address.
  ContactDetailsSidebar::showAllMedia({picture(1), kPdf, {q(""), q("/tmp/x.pdf"), q("x.pdf"), {}}});
  test::settleEvents();
  auto* dialog = window.findChild<QWidget*>(q("allMediaDialog"));
  ASSERT_TRUE(dialog);
  const auto thumbs = visible<sidebar::MediaThumb>(dialog);
  // Unlike the card, the dialog gives every item a tile, in the order of the list, so index 1 is
  // the pdf and index 2 the local file.
  ASSERT_EQ(thumbs.size(), 3);
  EXPECT_EQ(thumbs[1]->shows(), q("file"));
  QTest::mouseClick(thumbs[1], Qt::LeftButton);
  QTest::mouseClick(thumbs[2], Qt::LeftButton);  // a local path never leaves the program
  test::settleEvents();
  EXPECT_EQ(handler.opened, QList<QUrl>{QUrl(q("https://media.test/doc.pdf"))});
  EXPECT_TRUE(overlay->openCount() == 1);  // opening an item leaves the dialog open
  QTest::mouseClick(dialog->findChild<QWidget*>(q("closeAllMedia")), Qt::LeftButton);
  test::settleEvents();
  EXPECT_EQ(overlay->openCount(), 0);
}

TEST_F(ContactSidebarTest, NotesCardFollowsTheRights) {
  signInAs(test::contactsUser({q("note.read")}));
  mountSidebar();
  showAndWait(saved());
  auto* notes = sidebar->findChild<QWidget*>(q("notesCard"));
  EXPECT_TRUE(notes->isVisibleTo(sidebar.get()));
  // The button is missing altogether, not merely hidden, for a user who may read but not create.
  EXPECT_EQ(notes->findChild<QPushButton*>(q("addNote")), nullptr);
  signInAs(test::contactsUser({q("sms.read")}));
  // Announces the flag again without changing it, so the card looks at the new rights.
  state->isLoadingNotes.refresh();
  EXPECT_FALSE(notes->isVisibleTo(sidebar.get()));
}

}  // namespace
}  // namespace tolvane

#include "contact_sidebar_test.moc"

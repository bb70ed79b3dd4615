// The notes calls against the backend double: which one parameter names the owner, blank input refused
// before any request, the delete answers that count as deleted and those that do not, and log lines that
// never carry a note's text.
#include "core/exception/data_exception.h"
#include "core/utils/app_logger.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "services/contacts/notes_service.h"
#include "services/messaging/messaging_environment.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::awaitSync;

using test::q;

const UserModel kNotesAvery = test::messagingAccount(101, 7, "tok-avery-1", test::kEveryRead);

// Gives the code of the DataException a call ends with, or 0 when it succeeds. Other exception
// types pass through and fail the test. It is a template because the notes calls return tasks of
// different result types.
template <typename Task>
int failureCode(Task task) {
  try {
    awaitSync(std::move(task));
  } catch (const DataException& e) {
    return e.code();
  }
  return 0;
}

class NotesServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    Registry::instance().put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
    env.signIn({kNotesAvery});
  }
  void TearDown() override {
    // A test body that throws skips its own reset, and its listener would then refer to locals
    // that no longer exist.
    setLogListener(nullptr);
    Registry::instance().remove<ApiDatasource>();
  }

  static QString notesPath() { return q("/api/organization/7/note"); }
  // Constructed before SetUp registers the datasource, so the service can only find it when a call
  // is made.
  NotesService notes;
  test::BackendDouble backend;
  test::MessagingEnvironment env;
};

TEST_F(NotesServiceTest, EachRequestNamesExactlyOneOwner) {
  struct Case {
    const char* what;
    NoteOwner owner;
    Json expected;
  };
  const Case cases[] = {
      {"a saved contact wins over the number", {42, q("+15125550100")}, {{"contact_id", "42"}}},
      {"no contact: the trimmed number", {0, q("  +15125550100 ")}, {{"phone_number", "+15125550100"}}},
      {"a negative id counts as none", {-3, q("+15125550100")}, {{"phone_number", "+15125550100"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backend.clearRequests();
    awaitSync(notes.listNotes(c.owner));
    const Json query = backend.requestsTo(notesPath())[0]["query"];
    // Collects whichever of the two owner keys were sent, so a request naming both would differ
    // from the single key expected. For {42, "+15125550100"} only contact_id may appear.
    Json owner = Json::object();
    for (const char* key : {"contact_id", "phone_number"})
      if (query.contains(key)) owner[key] = query[key][0];
    EXPECT_EQ(owner, c.expected);
    EXPECT_EQ(query["page"][0], "1");
    EXPECT_EQ(query["limit"][0], "50");
  }
}

TEST_F(NotesServiceTest, BlankOwnerOrBlankContentFailsBeforeAnyRequest) {
  EXPECT_EQ(failureCode(notes.listNotes({std::nullopt, q("   ")})), -1);
  // The owner is valid here and the content is only whitespace; in the next call the content is
  // fine and the owner is missing. Each check therefore has to refuse on its own.
  EXPECT_EQ(failureCode(notes.createNote({42, {}}, q("  \n "))), -1);
  EXPECT_EQ(failureCode(notes.createNote({0, {}}, q("text"))), -1);
  // The code -1 alone would not prove this, since a reply that cannot be parsed also ends in -1.
  EXPECT_TRUE(backend.requestsTo(notesPath()).empty());
}

TEST_F(NotesServiceTest, CreatedNotesListNewestFirstAndDeleteRemovesThem) {
  const auto first = awaitSync(notes.createNote({42, {}}, q("  first note ")));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->content, q("first note"));
  // The text is trimmed before it is sent, not just in the result. In the body the contact id is a
  // number, while the list query carries it as the string "42".
  EXPECT_EQ(backend.requestsTo(notesPath())[0]["json"], Json({{"content", "first note"}, {"contact_id", 42}}));
  // Belongs to a different owner, so the list for contact 42 must still hold one note.
  awaitSync(notes.createNote({std::nullopt, q("+15125550100")}, q("for the number")));

  const auto listed = awaitSync(notes.listNotes({42, {}}));
  ASSERT_TRUE(listed.data);
  ASSERT_EQ(listed.data->size(), 1);
  EXPECT_EQ(listed.data->front().id, first->id);

  EXPECT_TRUE(awaitSync(notes.deleteNote(first->id)));
  EXPECT_TRUE(awaitSync(notes.listNotes({42, {}})).data->isEmpty());
  // Deleting a note that is already gone throws with the HTTP status; it does not return false.
  EXPECT_EQ(failureCode(notes.deleteNote(first->id)), 404);
}

// A refusal inside a 200 reply comes back as false without an exception. Only an explicit success
// of false counts as one: an empty 204 and a body without the field both count as deleted.
TEST_F(NotesServiceTest, DeleteCountsOnlyWhatTheServerDeleted) {
  struct Case {
    const char* what;
    int status;
    Json json;
    bool deleted;
  };
  const Case cases[] = {
      {"success true", 200, {{"success", true}}, true},
      {"success false with 200 is a refusal", 200, {{"success", false}, {"message", "no"}}, false},
      {"2xx without an envelope", 204, nullptr, true},
      {"2xx with an envelope that does not say", 200, {{"message", "done"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json spec = {{"path", (notesPath() + q("/5")).toStdString()}, {"method", "DELETE"}, {"status", c.status}};
    // A null Json in the table stands for a reply with no body at all, which is scripted as empty
    // text.
    if (c.json.is_null()) spec["text"] = "";
    else spec["json"] = c.json;
    backend.script(spec);
    EXPECT_EQ(awaitSync(notes.deleteNote(5)), c.deleted);
  }
}

TEST_F(NotesServiceTest, ListRepliesOfOtherShapes) {
  // An object where a list belongs is read as no notes.
  backend.script({{"path", notesPath().toStdString()}, {"json", {{"success", true}, {"data", {{"id", 1}}}}}});
  EXPECT_TRUE(awaitSync(notes.listNotes({42, {}})).data->isEmpty());
  // A list whose element is not an object fails the whole call instead of skipping that element.
  backend.script({{"path", notesPath().toStdString()}, {"json", {{"success", true}, {"data", Json::array({1})}}}});
  EXPECT_EQ(failureCode(notes.listNotes({42, {}})), -1);
  // The create succeeded but the reply holds no note, so the result is an empty optional and not
  // an error.
  backend.script({{"path", notesPath().toStdString()}, {"method", "POST"}, {"json", {{"success", true}}}});
  EXPECT_FALSE(awaitSync(notes.createNote({42, {}}, q("kept"))));
}

TEST_F(NotesServiceTest, LogLinesNeverCarryTheNoteText) {
  QStringList lines;
  // Joins the message and the error text, so a note quoted in either one is caught.
  setLogListener([&](const LogEvent& e) { lines << e.message + e.error.value_or(QString()); });
  const auto note = awaitSync(notes.createNote({42, {}}, q("secret failed deal")));
  awaitSync(notes.listNotes({42, {}}));
  // This refusal repeats the note's text in its body, so logging the raw reply would expose it.
  backend.script({{"path", (notesPath() + q("/%1").arg(note->id)).toStdString()},
                  {"json", {{"success", false}, {"data", {{"content", "secret failed deal"}}}}}});
  awaitSync(notes.deleteNote(note->id));
  setLogListener(nullptr);
  // Without any captured line the loop below would pass while checking nothing.
  ASSERT_FALSE(lines.filter(q("[NotesAPI]")).isEmpty());
  for (const QString& line : lines) EXPECT_FALSE(line.contains(q("secret"))) << line.toStdString();
}

}  // namespace
}  // namespace tolvane

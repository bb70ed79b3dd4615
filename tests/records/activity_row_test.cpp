// Rows of the merged activity lists and the fax list texts they use.
#include <gtest/gtest.h>

#include "core/locales/translate.h"
#include "models/contact_phone_utils.h"
#include "fixtures.h"
#include "models/inbox_item_model.h"
#include "models/fax_status.h"

using namespace tolvane;
using tolvane::test::parse;

namespace {

// "{sentFax} · 3 {faxPages}" with each braced key replaced by its translation, so that the expectations
// hold whatever the translation table says.
QString texts(const char* pattern) {
  QString out = QString::fromUtf8(pattern);
  // The same variable is where the next search begins and where the last brace was found, so it
  // must carry over from one round of the loop to the next.
  qsizetype open = 0;
  while ((open = out.indexOf(u'{', open)) >= 0) {
    // Each opening brace in a pattern needs a closing one after it, because the position found
    // here is used without a check.
    const qsizetype close = out.indexOf(u'}', open);
    const QString translated = translate(out.mid(open + 1, close - open - 1));
    out.replace(open, close - open + 1, translated);
    // Skips the inserted translation, so that a brace inside a translation is not expanded again.
    // In "{fax} · {faxQueued}" the second search begins right after the text put in for "{fax}".
    open += translated.size();
  }
  return out;
}

// A directory that knows one number, with the lookup rule of the contact directory.
InboxContext directoryKnowing(const QString& number, const QString& name) {
  InboxContext context;
  context.activeUserId = 318;
  // Captures number and name by copy. Both parameters are references, while the context holding
  // this function is returned and lives longer than the call.
  context.resolveDisplayName = [=](const std::optional<QString>& n,
                                   const std::optional<QString>& fallback) -> std::optional<QString> {
    // A known number beats the fallback: 5125550147 with the fallback "Bob" gives "Ann". A blank
    // number skips the match and goes on to the fallback.
    if (n && !n->trimmed().isEmpty() && phoneNumberMatches(*n, number)) return name;
    // A fallback that is just the number again is refused. The usability check has to come first,
    // because the code after it reads the fallback through a pointer-like access that needs a
    // value.
    if (ContactPhoneUtils::isUsableDisplayName(fallback) && !(n && phoneNumberMatches(fallback->trimmed(), *n))) {
      return fallback->trimmed();
    }
    // With no answer from here the row picks its own text: a voicemail from 5125550000 still shows
    // that number.
    return std::nullopt;
  };
  return context;
}

// A call sorts by its end while its date stays the start: 14:00:00 plus 90 seconds gives 14:01:30.
// A chat that has nothing but created_at sorts by that, and SMS and fax records without dates have
// no sort date.
TEST(InboxItemModelTest, DatesAndSortDates) {
  const auto call = InboxItemModel::fromCdr(
      CdrModel::fromJson(parse(R"({"call_start_time":"2025-06-02T14:00:00Z","call_duration":90})")));
  EXPECT_EQ(call.date->toIsoStdString(), "2025-06-02T14:00:00.000Z");
  EXPECT_EQ(call.sortDate()->toIsoStdString(), "2025-06-02T14:01:30.000Z");
  EXPECT_EQ(toString(call.type), "InboxItemType.call");

  const auto chat =
      InboxItemModel::fromChat(TeamChatModel::fromJson(parse(R"({"created_at":"2025-01-01T00:00:00Z"})")));
  EXPECT_EQ(chat.sortDate()->toIsoStdString(), "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(InboxItemModel::fromMessage(SmsModel::fromJson(parse(R"({"id":1})"))).sortDate(), std::nullopt);
  EXPECT_EQ(InboxItemModel::fromFax(FaxConversation::fromJson(parse("{}"))).sortDate(), std::nullopt);
  EXPECT_EQ(InboxItemModel::fromVoicemail(VoicemailModel::fromJson(parse(R"({"created_at":"2025-01-02"})"))).date,
            DateTime::parse(std::string_view("2025-01-02")));
  // A row can have a type and no record behind it. The sort date must then be absent instead of
  // being read from a missing call.
  InboxItemModel empty;
  empty.type = InboxItemType::call;
  EXPECT_EQ(empty.sortDate(), std::nullopt);
}

// Status and direction are matched differently. "answered" has to match exactly, so an inbound
// "ANSWERED" counts as missed, while "Outbound" with a capital is still outgoing. A direction that
// is neither inbound nor outbound gives no subtitle, even for an answered call.
TEST(InboxItemModelTest, CallSubtitles) {
  const struct {
    const char* record;
    std::optional<QString> subtitle;
  } cases[] = {{R"({"status":"answered","direction":"inbound"})", "Incoming Answered"},
               {R"({"status":"answered","direction":"outbound"})", "Outgoing Answered"},
               {R"({"status":"ANSWERED","direction":"inbound"})", "Missed"},
               {R"({"direction":"Outbound"})", "Not Answered"},
               {R"({"status":"answered","direction":"internal"})", std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(InboxItemModel::fromCdr(CdrModel::fromJson(parse(c.record))).subtitle(), c.subtitle) << c.record;
  }
}

TEST(InboxItemModelTest, DisplayNamesThroughTheDirectory) {
  const InboxContext directory = directoryKnowing("+15125550147", "Ann");
  const auto voicemail = [](const char* number) {
    VoicemailModel v;
    v.phoneNumber = QString::fromLatin1(number);
    return InboxItemModel::fromVoicemail(v);
  };
  // Punctuation and country code do not hinder the match: this number has ten digits, the
  // directory's has eleven with the leading 1.
  EXPECT_EQ(voicemail("(512) 555-0147").displayName(directory), "Ann");
  EXPECT_EQ(voicemail("5125550000").displayName(directory), "5125550000");
  EXPECT_EQ(voicemail("").displayName(directory), "");
  EXPECT_EQ(voicemail("5125550147").subtitle(), "Voicemail");

  // Name and number reach the row through a participant typed "contact", in lower case; the
  // conversation itself is given no number.
  const auto sms = [](const char* name, const char* number) {
    SmsModel s;
    ChatParticipant p;
    p.participantType = QStringLiteral("contact");
    p.contact = ChatContact{1, QString::fromLatin1(name), QString::fromLatin1(number), std::nullopt, std::nullopt};
    s.chatParticipants = {p};
    return InboxItemModel::fromMessage(s);
  };
  EXPECT_EQ(sms("Bob", "5125550999").displayName(directory), "Bob");
  // The name is the number itself, so the directory refuses it as a fallback and the row ends up
  // showing the number.
  EXPECT_EQ(sms("5125550999", "5125550999").displayName(directory), "5125550999");
  EXPECT_EQ(sms("Bob", "5125550147").displayName(directory), "Ann");
  EXPECT_EQ(sms("Bob", "5125550999").phoneNumber(), "5125550999");
  // Without a directory only the fallback rule applies.
  EXPECT_EQ(sms("Bob", "5125550147").displayName(InboxContext{}), "Bob");
  EXPECT_EQ(sms("No messages", "1").subtitle(), "No messages yet.");

  // The accessors of a message row without its record answer with empty text and zero, so a list
  // can ask them without checking first.
  InboxItemModel missing;
  missing.type = InboxItemType::message;
  EXPECT_EQ(missing.displayName(directory), "");
  EXPECT_EQ(missing.phoneNumber(), "");
  EXPECT_EQ(missing.unreadCount(318), 0);
}

TEST(InboxItemModelTest, ChatRows) {
  const auto chat = InboxItemModel::fromChat(TeamChatModel::fromJson(parse(R"({
      "name":"Night shift","last_message":{"body":" "},
      "chat_participants":[{"participant_id":318,"participant_type":"user","unread_count":3}]})")));
  EXPECT_EQ(chat.subtitle(), "");  // a last message without text or attachments
  EXPECT_EQ(chat.displayName(directoryKnowing("1", "x")), "Night shift");
  EXPECT_EQ(chat.unreadCount(318), 3);
  EXPECT_EQ(chat.phoneNumber(), "");
  // A chat with no last message gets the placeholder text, unlike the blank message above, whose
  // subtitle is empty.
  const auto quiet = InboxItemModel::fromChat(TeamChatModel::fromJson(parse(R"({"name":"Quiet"})")));
  EXPECT_EQ(quiet.subtitle(), "No messages yet.");
}

TEST(InboxItemModelTest, FaxRows) {
  // The bare fax word stands in when there is no last message. The remote number serves as the
  // name although this context has no lookup function.
  const auto withoutMessage =
      InboxItemModel::fromFax(FaxConversation::fromJson(parse(R"({"remote_number":"5125550177"})")));
  EXPECT_EQ(withoutMessage.subtitle(), texts("{fax}"));
  EXPECT_EQ(withoutMessage.displayName(InboxContext{}), "5125550177");
  EXPECT_EQ(withoutMessage.phoneNumber(), "5125550177");
  // No participant is listed here, so the 2 unread reported for user 318 come from the
  // conversation's own unread_count.
  const auto withMessage = InboxItemModel::fromFax(FaxConversation::fromJson(parse(R"({"unread_count":2,
      "last_message":{"direction":"outgoing","status":"sent","metadata":{"fax":{"pages":3}}}})")));
  EXPECT_EQ(withMessage.subtitle(), texts("{sentFax} · 3 {faxPages}"));
  EXPECT_EQ(withMessage.unreadCount(318), 2);
}

TEST(FaxStatusTextTest, ListPreview) {
  // For incoming faxes a failed status decides first, then the state of the file; without either
  // the fax is still being received. A page count of 0 gives way to the count under "tiff", and a
  // count of 1 takes the singular word. For a queued outgoing fax the stage picks the text, and a
  // record without direction or known status reads as queued.
  const struct {
    const char* message;
    const char* preview;
  } cases[] = {
      {R"({"direction":"incoming","status":"failed"})", "{incomingFaxFailed}"},
      {R"({"direction":"incoming","metadata":{"fax":{"file_status":"ready","pages":1}}})",
       "{receivedFax} · 1 {faxPage}"},
      {R"({"direction":"incoming","metadata":{"fax":{"file_status":"ready","pages":0,"tiff":{"pages":2}}}})",
       "{receivedFax} · 2 {faxPages}"},
      {R"({"direction":"incoming","metadata":{"fax":{"file_status":"failed"}}})", "{fax} · {faxFileUnavailable}"},
      {R"({"direction":"incoming"})", "{fax} · {faxReceiving}"},
      {R"({"direction":"outgoing","status":"sent"})", "{sentFax}"},
      {R"({"direction":"outgoing","status":"failed"})", "{faxFailedPreview}"},
      {R"({"direction":"outgoing","status":"queued","metadata":{"fax":{"stage":"sending"}}})", "{fax} · {faxSending}"},
      {R"({"direction":"outgoing","status":"queued","metadata":{"fax":{"stage":"converting"}}})",
       "{fax} · {faxPreparing}"},
      {R"({"direction":"outgoing","status":"queued"})", "{fax} · {faxQueued}"},
      {R"({"status":"delivering"})", "{fax} · {faxQueued}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(faxListPreview(FaxMessage::fromJson(parse(c.message))), texts(c.preview)) << c.message;
}

// The title is the trimmed contact name, then the trimmed number, then the translated text for a
// new fax. A name of blanks counts as missing.
TEST(FaxStatusTextTest, IncomingTitle) {
  EXPECT_EQ(faxIncomingTitle(FaxMessage::fromJson(parse(R"({"contact":{"name":" Kestrel ","phone_number":"1"}})"))),
            "Kestrel");
  EXPECT_EQ(faxIncomingTitle(FaxMessage::fromJson(parse(R"({"contact":{"name":" ","phone_number":" 15125550177 "}})"))),
            "15125550177");
  EXPECT_EQ(faxIncomingTitle(FaxMessage::fromJson(parse("{}"))), translate("newFax"));
}

}  // namespace

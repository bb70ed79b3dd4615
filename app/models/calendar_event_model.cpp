/*
 * Turns calendar JSON into events and availability answers, and events into the body that is sent.
 * A field of an event is taken from the JSON first, then from the optional fallback event, then
 * from a default, so a partial reply can be laid over the record that was saved. The contact and
 * member helpers apply the fallback themselves, while the date and text helpers only report
 * absence and leave the choice to their caller. Dates become local on reading and UTC on writing.
 */
#include "models/calendar_event_model.h"

#include "core/utils/app_logger.h"

namespace tolvane {
namespace {

// The types that fromJson tries by name. An enumerator missing here would be written by
// calendarEventTypeName but read back as the fallback's type or as a task.
constexpr CalendarEventType kTypes[] = {CalendarEventType::task, CalendarEventType::callback,
                                        CalendarEventType::meeting};

// The text form of a present value parsed as an ISO 8601 date, in local time.
std::optional<DateTime> localDate(const Json& object, std::string_view key) {
  const auto date = json::lenientDate(object, key);
  return date ? std::optional<DateTime>(date->toLocal()) : std::nullopt;
}

// Gives none for a missing value, so that callers can chain value_or. Working on the text form
// lets an id or a type be read whether it was sent as a text or as a number.
std::optional<QString> presentTextForm(const Json& object, std::string_view key) {
  const Json* value = json::find(object, key);
  return json::missing(value) ? std::nullopt : json::textForm(*value);
}

// Tries three sources in order: a readable "contact" object, the flat "contact_id" and
// "contact_number" keys laid over the fallback's contact, and that contact unchanged. The flat
// keys replace only the id and the number, so a name known from the fallback survives a reply that
// carries just an id.
std::optional<ContactModel> readContact(const Json& j, const std::optional<CalendarEventModel>& fallback) {
  const std::optional<ContactModel> fallbackContact = fallback ? fallback->contact : std::nullopt;
  if (const Json* contact = json::find(j, "contact"); contact != nullptr && contact->is_object()) {
    try {
      return ContactModel::fromJson(*contact);
    } catch (const Json::type_error& error) {
      // A contact the contact reader refuses is treated like no contact object at all.
      logWarning(QStringLiteral("[CalendarEventModel] unreadable contact"),
                 {.error = QString::fromUtf8(error.what()), .showStack = false});
    }
  }
  const Json* rawId = json::find(j, "contact_id");
  const QString number = presentTextForm(j, "contact_number").value_or(QString());
  // Only a JSON integer counts as an id on its own. A "contact_id" sent as text matters only
  // beside a number; without one the fallback's contact is returned as it is.
  const bool integerId = rawId != nullptr && rawId->is_number_integer();
  if (!integerId && number.isEmpty()) return fallbackContact;

  std::optional<qint64> id = json::integerOrIntegerText(rawId);
  if (!id && fallbackContact) id = fallbackContact->id;
  const qint64 contactId = id.value_or(-1);

  // Without a fallback, ContactModel::unsaved uses the number as the name too: "contact_number"
  // "555" gives a contact named "555".
  const ContactModel base = fallbackContact ? *fallbackContact : ContactModel::unsaved(number);
  ContactModel::Changes changes;
  // Ids below 1 are not taken over: a "contact_id" of 0 over a fallback contact with id 12 keeps
  // 12.
  if (contactId >= 1)
    changes.id = contactId;
  else if (fallbackContact)
    changes.id = fallbackContact->id;
  if (!number.isEmpty())
    changes.phoneNumber = number;
  else if (fallbackContact)
    changes.phoneNumber = fallbackContact->phoneNumber;
  return base.copyWith(changes);
}

// A list that is absent, empty or without a single object counts as no answer: with a fallback of
// two members, "members": [] returns those two.
QList<TeamChatUserModel> readMembers(const Json& j, const std::optional<CalendarEventModel>& fallback) {
  QList<TeamChatUserModel> members;
  if (const Json* list = json::find(j, "members"); list != nullptr && list->is_array()) {
    for (const Json& entry : *list) {
      if (!entry.is_object()) continue;
      TeamChatUserModel member;
      const Json* id = json::find(entry, "user_id");
      // "id" is tried only when "user_id" is missing. An entry with no usable id is kept, with -1.
      if (json::missing(id)) id = json::find(entry, "id");
      member.id = json::integerOrIntegerText(id).value_or(-1);
      const auto email = presentTextForm(entry, "email");
      member.name = json::optionalText(entry, "name").value_or(email.value_or(QString()));
      member.email = email;
      // No state is read from the entry, so each member built here starts as offline.
      member.agentState = QStringLiteral("offline");
      members.append(member);
    }
  }
  if (members.isEmpty() && fallback) return fallback->members;
  return members;
}

}  // namespace

QString calendarEventTypeName(CalendarEventType type) {
  switch (type) {
    case CalendarEventType::task:
      return QStringLiteral("task");
    case CalendarEventType::callback:
      return QStringLiteral("callback");
    case CalendarEventType::meeting:
      return QStringLiteral("meeting");
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer. The switch
  // has no default label, which lets compilers warn about an enumerator without a case.
  return QStringLiteral("task");
}

QString toString(CalendarEventType type) {
  return QStringLiteral("CalendarEventType.") + calendarEventTypeName(type);
}

CalendarEventModel CalendarEventModel::fromJson(const Json& j, const std::optional<CalendarEventModel>& fallback) {
  CalendarEventModel m;
  const QString kind = presentTextForm(j, "type")
                           .value_or(fallback ? calendarEventTypeName(fallback->type) : QStringLiteral("task"))
                           .toLower();
  // Set before the search so that an unknown word, say "webinar", keeps the fallback's type, or
  // task without one.
  m.type = fallback ? fallback->type : CalendarEventType::task;
  for (CalendarEventType t : kTypes) {
    if (calendarEventTypeName(t) == kind) {
      m.type = t;
      break;
    }
  }

  std::optional<DateTime> start = localDate(j, "event_start");
  // The second key is also tried when the first holds something that does not parse as a date,
  // because localDate gives none in both cases.
  if (!start) start = localDate(j, "start");
  if (!start && fallback) start = fallback->eventStart;
  m.eventStart = start.value_or(DateTime::now());
  std::optional<DateTime> end = localDate(j, "event_end");
  if (!end) end = localDate(j, "end");
  if (!end && fallback) end = fallback->eventEnd;
  // Needs the start settled above: with no end from the JSON or the fallback the event lasts 3600
  // seconds, so a start of 14:00 gives an end of 15:00.
  m.eventEnd = end.value_or(m.eventStart.addSeconds(3600));

  m.contact = readContact(j, fallback);
  m.members = readMembers(j, fallback);

  if (auto id = presentTextForm(j, "id")) {
    m.id = *id;
  } else if (fallback) {
    // The flag has to travel with the id. Copying the id alone would make the invented id of an
    // unsaved event pass for one of the backend's.
    m.id = fallback->id;
    m.temporaryId = fallback->temporaryId;
  } else {
    m.id = QString::number(DateTime::now().microsecondsSinceEpoch());
    m.temporaryId = true;
  }
  m.title = json::optionalText(j, "title").value_or(fallback ? fallback->title : QString());
  m.description = json::optionalText(j, "description").value_or(fallback ? fallback->description : QString());
  m.meetingLink = json::optionalText(j, "meeting_link");
  if (!m.meetingLink && fallback) m.meetingLink = fallback->meetingLink;
  return m;
}

// The user id is written even when it is -1, whereas a blank email is left out.
Json CalendarEventModel::memberPayload(const TeamChatUserModel& member) {
  Json j = Json::object();
  j["user_id"] = member.id;
  const QString email = member.email.value_or(QString()).trimmed();
  if (!email.isEmpty()) j["email"] = email.toStdString();
  return j;
}

// Writes only the keys that belong to the event's type. A contact on a meeting or members on a
// callback, which fromJson can carry over from a fallback, are dropped. The event's id is not in
// the body, so the caller has to name the event elsewhere.
Json CalendarEventModel::toUpsertPayload() const {
  Json j = Json::object();
  j["type"] = calendarEventTypeName(type).toStdString();
  j["title"] = title.trimmed().toStdString();
  j["description"] = description.trimmed().toStdString();
  j["event_start"] = eventStart.toUtc().toIsoStdString();
  j["event_end"] = eventEnd.toUtc().toIsoStdString();
  switch (type) {
    case CalendarEventType::meeting: {
      const QString link = meetingLink.value_or(QString()).trimmed();
      if (!link.isEmpty()) j["meeting_link"] = link.toStdString();
      Json list = Json::array();
      for (const auto& member : members) list.push_back(memberPayload(member));
      // Sent even when the list is empty, unlike the link, which is left out when blank.
      j["members"] = std::move(list);
      break;
    }
    case CalendarEventType::callback:
      if (contact) {
        // A contact without a positive id is described by its number alone; with neither, no
        // contact key is written.
        if (contact->id > 0) j["contact_id"] = contact->id;
        const QString number = contact->phoneNumber.trimmed();
        if (!number.isEmpty()) j["contact_number"] = number.toStdString();
      }
      break;
    case CalendarEventType::task:
      break;
  }
  return j;
}

MemberBusyMeeting MemberBusyMeeting::fromJson(const Json& j) {
  MemberBusyMeeting m;
  m.id = json::integerOrIntegerText(json::find(j, "id")).value_or(-1);
  m.title = json::text(j, "title");
  m.eventStart = localDate(j, "event_start").value_or(DateTime::now());
  return m;
}

MemberAvailabilityModel MemberAvailabilityModel::fromJson(const Json& j) {
  MemberAvailabilityModel m;
  m.meetings = json::objectList<MemberBusyMeeting>(j, "meetings", json::NonObjects::Skip, "MemberAvailabilityModel",
                                                   MemberBusyMeeting::fromJson);
  m.userId = json::integerOrIntegerText(json::find(j, "user_id")).value_or(-1);
  m.email = presentTextForm(j, "email");
  return m;
}

MemberAvailabilityModel MemberAvailabilityModel::excludingEvent(std::optional<qint64> eventId) const {
  // Besides the missing id, this stops -1 from being used as a filter, which would remove the
  // meetings that were read without an id. For event 5, meetings 5 and 8 leave 8 and the member
  // stays busy; meeting 5 alone leaves an empty list.
  if (!eventId || *eventId < 1) return *this;
  MemberAvailabilityModel m = *this;
  m.meetings.removeIf([&](const MemberBusyMeeting& meeting) { return meeting.id == *eventId; });
  return m;
}

}  // namespace tolvane

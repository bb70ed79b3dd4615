#pragma once

// A note that a user writes about a contact or a number.

#include "models/json_read.h"

namespace tolvane {

struct NoteCreator {
  qint64 id = -1;
  QString name;
  QString email;

  static NoteCreator fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const NoteCreator&) const = default;
};

struct NoteContactRef {
  qint64 id = -1;
  QString name;
  QString phoneNumber;

  static NoteContactRef fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const NoteContactRef&) const = default;
};

struct NoteModel {
  qint64 id = -1;
  std::optional<qint64> organizationId;
  std::optional<qint64> officeId;
  std::optional<qint64> chatId;
  std::optional<qint64> contactId;
  std::optional<qint64> targetUserId;
  QString content;
  std::optional<qint64> createdBy;
  DateTime createdAt;  // the time of reading when the reply has none
  std::optional<DateTime> updatedAt;
  std::optional<NoteCreator> creator;
  std::optional<NoteContactRef> contact;

  // Never fails on an object.
  static NoteModel fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const NoteModel&) const = default;

  // An integer as it is; any other value's text form read as an integer (so 42.0 and true give none).
  static std::optional<qint64> readNoteInt(const Json& object, std::string_view key);
};

}  // namespace tolvane

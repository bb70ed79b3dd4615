#pragma once

// The REST calls for the notes that users keep about a saved contact or a bare number. Stateless; every
// failure arrives as DataException. Each request writes one debug line that names the method, path and
// status, never the notes themselves.

#include "models/base_response_model.h"
#include "models/note_model.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tolvane {

// Whom a note belongs to: a saved contact (id above 0) wins over the number.
struct NoteOwner {
  std::optional<qint64> contactId;
  QString phoneNumber;  // as prepared for dialling
};

class NotesService {
 public:
  static NotesService& instance();

  // The first page of at most 50 notes, in the reply's order. "data" that is not a list gives an empty list.
  QCoro::Task<BaseResponseModel<QList<NoteModel>>> listNotes(NoteOwner owner);
  // The created note, or none when the reply carries no "data". Blank content fails before any request.
  QCoro::Task<std::optional<NoteModel>> createNote(NoteOwner owner, QString content);
  // True only when the server says it deleted the note: an explicit {"success": false} is no deletion.
  QCoro::Task<bool> deleteNote(qint64 noteId);
};

}  // namespace tolvane

#pragma once

// What the meeting room's parts share about the work they await: the log tag and the outcome of an awaited
// operation.

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>

namespace tolvane::meeting_room {

inline QString logTag() { return QStringLiteral("[MeetingRoom] "); }

// What became of an awaited operation: its failure, or none when it went through. (A task cannot hand over
// a bare exception_ptr: its promise keeps one of its own for the task's failure.)
struct Caught {
  std::exception_ptr failure;
};

QCoro::Task<Caught> failureOf(QCoro::Task<> work);

}  // namespace tolvane::meeting_room

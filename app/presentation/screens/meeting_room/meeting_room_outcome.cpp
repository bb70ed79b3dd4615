/*
 * Awaits a task and returns what it threw as a value; a null pointer means success.
 */
#include "presentation/screens/meeting_room/meeting_room_outcome.h"

namespace tolvane::meeting_room {

QCoro::Task<Caught> failureOf(QCoro::Task<> work) {
  Caught caught;
  try {
    co_await std::move(work);
  } catch (...) {
    caught.failure = std::current_exception();
  }
  co_return caught;
}

}  // namespace tolvane::meeting_room

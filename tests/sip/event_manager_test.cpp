/*
 * Registers handlers with an EventManager, emits events and compares the recorded calls with the
 * expected order. Handlers are kept per event class and identified by their handle, which decides
 * what counts as a duplicate and what a removal takes out. The cases also cover handlers that
 * throw, handlers that change the list during an emit, and copying one manager's handlers into
 * another. A last test checks the text form of ErrorCause.
 */
#include "varrow/event_manager/event_manager.h"

#include "log_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace varrow {
namespace {

using test::LogCapture;

TEST(EventManager, SameHandleAddedTwiceIsListedOnceAtTheEnd) {
  EventManager manager;
  QStringList calls;
  // handler() only makes the handle; nothing is called until on() registers it.
  auto first = handler<EventSocketConnected>([&](const EventSocketConnected&) { calls << "first"; });
  auto second = handler<EventSocketConnected>([&](const EventSocketConnected&) { calls << "second"; });
  manager.on(first);
  manager.on(second);
  // Adding a known handle moves it: first, second becomes second, first.
  manager.on(first);
  manager.emit(EventSocketConnected{});
  EXPECT_EQ(calls, (QStringList{"second", "first"}));
}

// Identity belongs to the handle, not to the callable, so wrapping one lambda twice gives two
// registrations and one emit counts to 2.
TEST(EventManager, TwoHandlesMadeFromTheSameCodeAreBothKept) {
  EventManager manager;
  int calls = 0;
  const auto count = [&](const EventSocketConnected&) { ++calls; };
  manager.on<EventSocketConnected>(count);
  manager.on<EventSocketConnected>(count);
  manager.emit(EventSocketConnected{});
  EXPECT_EQ(calls, 2);
}

TEST(EventManager, ThrowingHandlerIsLoggedAndTheOthersStillRun) {
  LogCapture log;
  EventManager manager;
  QStringList calls;
  manager.on<EventSocketConnected>([&](const EventSocketConnected&) { calls << "before"; });
  manager.on<EventSocketConnected>([&](const EventSocketConnected&) -> void { throw std::runtime_error("boom"); });
  // An int has no what() text and is not a std::exception, so catching only that type would let it
  // escape emit and skip the handler after it.
  manager.on<EventSocketConnected>([&](const EventSocketConnected&) -> void { throw 42; });
  manager.on<EventSocketConnected>([&](const EventSocketConnected&) { calls << "after"; });
  EXPECT_NO_THROW(manager.emit(EventSocketConnected{}));
  EXPECT_EQ(calls, (QStringList{"before", "after"}));
  EXPECT_TRUE(log.contains(LogLevel::Error, "boom"));
  // Both failures are logged under the event's class name, including the one without a message.
  EXPECT_EQ(log.count("event handler failed for EventSocketConnected"), 2);
}

// Lookup goes by the class of the emitted event itself, so handlers registered for the broader
// EventType and CallEvent stay silent.
TEST(EventManager, HandlersAreFoundByTheExactClassOnly) {
  EventManager manager;
  int base = 0, callEvents = 0, failed = 0;
  manager.on<EventType>([&](const EventType&) { ++base; });
  manager.on<CallEvent>([&](const CallEvent&) { ++callEvents; });
  manager.on<EventCallFailed>([&](const EventCallFailed& e) {
    ++failed;
    EXPECT_EQ(e.cause->cause, "Busy");
  });
  EventCallFailed event;
  event.cause = ErrorCause{486, "Busy", "Busy Here"};
  manager.emit(event);
  // This class has no handler of its own; emitting it must do nothing and leave the failed count
  // at 1.
  manager.emit(EventCallEnded{});
  EXPECT_EQ(base, 0);
  EXPECT_EQ(callEvents, 0);
  EXPECT_EQ(failed, 1);
}

TEST(EventManager, ChangesMadeByAHandlerCountFromTheNextEmit) {
  EventManager manager;
  QStringList calls;
  EventHandler<EventStateChanged> late = handler<EventStateChanged>([&](const EventStateChanged&) { calls << "late"; });
  // Declared before the first handler because that handler captures it by reference; it gets its
  // value only once the second handler is registered.
  EventHandler<EventStateChanged> removed;
  manager.on<EventStateChanged>([&](const EventStateChanged&) {
    calls << "changer";
    manager.remove(removed);
    manager.on(late);
  });
  removed = manager.on<EventStateChanged>([&](const EventStateChanged&) { calls << "removed"; });
  manager.emit(EventStateChanged{});
  // The running emit keeps the handlers it started with: the removed one is still called and the
  // late one is not.
  EXPECT_EQ(calls, (QStringList{"changer", "removed"}));
  calls.clear();
  manager.emit(EventStateChanged{});
  // The first handler makes its changes again here, yet late runs once, since adding it again only
  // moves it to the end.
  EXPECT_EQ(calls, (QStringList{"changer", "late"}));
}

TEST(EventManager, RemoveAndHasListeners) {
  LogCapture log;
  EventManager manager;
  auto never = handler<EventCallFailed>([](const EventCallFailed&) {});
  manager.remove(never);  // no list for the class yet: nothing, not even a warning
  EXPECT_TRUE(log.events.empty());
  EXPECT_FALSE(manager.hasListeners<EventCallFailed>());

  auto added = manager.on<EventCallFailed>([](const EventCallFailed&) {});
  EXPECT_TRUE(manager.hasListeners<EventCallFailed>());
  // The class has a list by now but this handle is not in it, which brings a warning where the
  // earlier removal was silent.
  manager.remove(never);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "Failed to remove any listeners for EventType EventCallFailed"));
  manager.remove(added);
  EXPECT_FALSE(manager.hasListeners<EventCallFailed>());
}

TEST(EventManager, AddAllEventHandlersKeepsOrderAndIdentity) {
  EventManager source;
  EventManager target;
  QStringList calls;
  auto shared = handler<EventSocketConnected>([&](const EventSocketConnected&) { calls << "shared"; });
  target.on(shared);
  target.on<EventSocketConnected>([&](const EventSocketConnected&) { calls << "own"; });
  source.on<EventSocketConnecting>([&](const EventSocketConnecting&) { calls << "connecting"; });
  source.on(shared);
  // Shared handles follow the same rule as on(): shared, own becomes own, shared. The connecting
  // handler arrives under a class the target had no handlers for.
  target.addAllEventHandlers(source);
  target.emit(EventSocketConnected{});
  target.emit(EventSocketConnecting{});
  // The shared handle moved to the end instead of being listed twice.
  EXPECT_EQ(calls, (QStringList{"own", "shared", "connecting"}));
}

TEST(ErrorCause, TextForm) {
  struct Case {
    ErrorCause cause;
    QString text;
  };
  // Code 0 is a real value and prints as 0; only a missing code prints null. An empty reason still
  // leaves its label and the space after it.
  const Case cases[] = {
      {{0, "disconnect", "close by local"}, "Code: [0], Cause: disconnect, Reason: close by local"},
      {{std::nullopt, "error", "Going away"}, "Code: [null], Cause: error, Reason: Going away"},
      {{1001, "error", ""}, "Code: [1001], Cause: error, Reason: "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.cause.toString(), c.text);
}

}  // namespace
}  // namespace varrow

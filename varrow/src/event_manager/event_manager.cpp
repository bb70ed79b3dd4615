/*
 * Keeps one row of handlers per event class and calls them synchronously. Adding creates a row on
 * first use, and emitting looks the row up by the event's dynamic type. Rows stay in the table
 * once created, even when their last handler is removed.
 */
#include "varrow/event_manager/event_manager.h"

#include "varrow/core/logger.h"

#include <algorithm>
#include <exception>

namespace varrow {

EventManager::Listeners* EventManager::_find(std::type_index type) {
  auto it = std::find_if(_table.begin(), _table.end(), [&](const Listeners& l) { return l.type == type; });
  return it == _table.end() ? nullptr : &*it;
}

const EventManager::Listeners* EventManager::_find(std::type_index type) const {
  return const_cast<EventManager*>(this)->_find(type);
}

void EventManager::_addListener(std::type_index type, std::shared_ptr<const void> identity,
                                std::function<void(const EventType&)> call) {
  Listeners* listeners = _find(type);
  if (!listeners) listeners = &_table.emplace_back(Listeners{type, {}});
  auto& entries = listeners->entries;
  // Dropping an entry with the same identity before appending is what moves a handle added twice
  // to the end.
  std::erase_if(entries, [&](const Entry& e) { return e.identity == identity; });
  entries.push_back(Entry{std::move(identity), std::move(call)});
}

void EventManager::_remove(std::type_index type, const void* identity) {
  Listeners* listeners = _find(type);
  // A class that never had a handler returns silently; a handle missing from an existing row is
  // logged.
  if (!listeners) return;
  auto& entries = listeners->entries;
  auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.identity.get() == identity; });
  if (it == entries.end()) {
    logger().w(QStringLiteral("Failed to remove any listeners for EventType ") + eventTypeName(type));
    return;
  }
  entries.erase(it);
}

bool EventManager::_hasListeners(std::type_index type) const {
  const Listeners* listeners = _find(type);
  // A row may be empty after removals, so finding it is not enough.
  return listeners && !listeners->entries.empty();
}

void EventManager::emit(const EventType& event) {
  const Listeners* listeners = _find(typeid(event));
  if (!listeners) return;
  // A handler may call on() or remove() on this manager, which can reallocate the vectors;
  // `listeners` is not touched after this copy.
  const std::vector<Entry> copy = listeners->entries;
  for (const Entry& entry : copy) {
    try {
      entry.call(event);
    } catch (const std::exception& error) {
      logger().e(QStringLiteral("event handler failed for ") + event.typeName() + QStringLiteral(": ") +
                     QString::fromUtf8(error.what()),
                 QString::fromUtf8(error.what()));
    } catch (...) {
      logger().e(QStringLiteral("event handler failed for ") + event.typeName(), QStringLiteral("unknown error"));
    }
  }
}

void EventManager::addAllEventHandlers(const EventManager& other) {
  // Copying from itself would erase and append in the very vectors the loops below walk.
  if (&other == this) return;
  for (const Listeners& listeners : other._table)
    for (const Entry& entry : listeners.entries) _addListener(listeners.type, entry.identity, entry.call);
}

}  // namespace varrow

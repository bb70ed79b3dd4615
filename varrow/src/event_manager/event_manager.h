#pragma once

// The stack's typed event bus. Every object that reports something derives from EventManager; outcomes
// reach callers as events, handled synchronously inside `emit`.
//
// A handler has an identity: `handler<E>(fn)` wraps a function once, and that handle can be added, found and
// removed. Adding the same handle twice leaves it listed once (at the end); two handles made from the same
// code are two handlers. Handlers are found by the exact class of the emitted event; a handler for a base
// class receives nothing.

#include "varrow/event_manager/events.h"

#include <functional>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

namespace varrow {

template <class E>
using EventHandler = std::shared_ptr<const std::function<void(const E&)>>;

template <class E>
EventHandler<E> handler(std::function<void(const E&)> fn) {
  return std::make_shared<const std::function<void(const E&)>>(std::move(fn));
}

class EventManager {
 public:
  virtual ~EventManager() = default;

  template <class E>
  void on(const EventHandler<E>& h) {
    static_assert(std::is_base_of_v<EventType, E>);
    _addListener(typeid(E), h, [h](const EventType& event) { (*h)(static_cast<const E&>(event)); });
  }
  // Makes a handle for `fn`, adds it and returns it for a later `remove`.
  template <class E>
  EventHandler<E> on(std::function<void(const E&)> fn) {
    auto h = handler<E>(std::move(fn));
    on<E>(h);
    return h;
  }

  template <class E>
  void remove(const EventHandler<E>& h) {
    _remove(typeid(E), h.get());
  }

  template <class E>
  bool hasListeners() const {
    return _hasListeners(typeid(E));
  }

  // Calls every handler of the event's exact class in order, on a copy of the list taken first, so handlers
  // added or removed meanwhile count from the next emit. A handler that throws is logged; the rest still run.
  void emit(const EventType& event);

  // Adds every handler of `other`, class by class in its order, as `on` would.
  void addAllEventHandlers(const EventManager& other);

 private:
  struct Entry {
    std::shared_ptr<const void> identity;
    std::function<void(const EventType&)> call;
  };
  struct Listeners {
    std::type_index type;
    std::vector<Entry> entries;
  };

  void _addListener(std::type_index type, std::shared_ptr<const void> identity,
                    std::function<void(const EventType&)> call);
  void _remove(std::type_index type, const void* identity);
  bool _hasListeners(std::type_index type) const;
  Listeners* _find(std::type_index type);
  const Listeners* _find(std::type_index type) const;

  // In order of first use, so that copying handlers to another manager keeps their order.
  std::vector<Listeners> _table;
};

}  // namespace varrow

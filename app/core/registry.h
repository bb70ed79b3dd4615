#pragma once

// The dependency container. Process-wide services are created on first use and live until exit;
// controllers are registered with lazy factories, optionally under a tag, and can be disposed and
// re-created (the factory stays). Controllers scoped to the active account are disposed together when the
// active account changes and are built afresh on their next use.

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>

namespace tolvane {

enum class RegistryScope { Process, Route, Account };

class Registry {
 public:
  static Registry& instance();

  // Registers a factory; nothing is created until the first `find`/`get`. Replaces an earlier factory
  // under the same type and tag, disposing the instance that one made.
  template <typename T>
  void lazyPut(std::function<T*()> factory, const QString& tag = {}, RegistryScope scope = RegistryScope::Route) {
    Entry& e = entries_[key<T>(tag)];
    disposeEntry(e);
    e.factory = [f = std::move(factory)]() -> void* { return f(); };
    e.deleter = [](void* p) { delete static_cast<T*>(p); };
    e.scope = scope;
  }

  // Registers an existing instance; the registry owns it from now on.
  template <typename T>
  void put(T* object, const QString& tag = {}, RegistryScope scope = RegistryScope::Route) {
    Entry& e = entries_[key<T>(tag)];
    disposeEntry(e);
    e.deleter = [](void* p) { delete static_cast<T*>(p); };
    e.scope = scope;
    e.instance = object;
  }

  // The instance, created through its factory on first use; nullptr when nothing is registered.
  template <typename T>
  T* find(const QString& tag = {}) {
    auto it = entries_.find(key<T>(tag));
    if (it == entries_.end()) return nullptr;
    Entry& e = it->second;
    if (!e.instance && e.factory) e.instance = e.factory();
    return static_cast<T*>(e.instance);
  }

  template <typename T>
  T& get(const QString& tag = {}) {
    T* object = find<T>(tag);
    Q_ASSERT_X(object, "Registry::get", "type is not registered");
    return *object;
  }

  // Process-wide service: the registered one (tests put fakes), otherwise a default-constructed T made on
  // first use and kept until the process ends. An interface (a seam) has no default: the program's
  // composition fills it, and asking for one that nothing filled stops the process. A test program names
  // the stand-in its cases get where they put nothing (`setStandIn`).
  template <typename T>
  T& service() {
    if (T* existing = find<T>()) return *existing;
    if constexpr (std::is_default_constructible_v<T>) {
      lazyPut<T>([] { return new T(); }, {}, RegistryScope::Process);
    } else {
      const auto standIn = standIns_.find(std::type_index(typeid(T)));
      if (standIn == standIns_.end()) unfilledSeam(typeid(T).name());
      lazyPut<T>([make = standIn->second] { return static_cast<T*>(make()); }, {}, RegistryScope::Process);
    }
    return *find<T>();
  }

  // What `service<Seam>()` builds in a test program when nothing was put for it. Kept over `reset`.
  template <typename Seam, typename StandIn>
  void setStandIn() {
    static_assert(std::is_base_of_v<Seam, StandIn>);
    standIns_[std::type_index(typeid(Seam))] = [] { return static_cast<void*>(static_cast<Seam*>(new StandIn)); };
  }

  template <typename T>
  bool isRegistered(const QString& tag = {}) const {
    return entries_.count(key<T>(tag)) > 0;
  }

  template <typename T>
  bool isCreated(const QString& tag = {}) const {
    auto it = entries_.find(key<T>(tag));
    return it != entries_.end() && it->second.instance;
  }

  // Deletes the instance; its factory stays, so the next `find` builds a new one.
  template <typename T>
  void dispose(const QString& tag = {}) {
    auto it = entries_.find(key<T>(tag));
    if (it != entries_.end()) disposeEntry(it->second);
  }

  // Deletes the instance and forgets the registration.
  template <typename T>
  void remove(const QString& tag = {}) {
    auto it = entries_.find(key<T>(tag));
    if (it == entries_.end()) return;
    disposeEntry(it->second);
    entries_.erase(it);
  }

  // Hands the instance (nullptr when none was made) to the caller and forgets the registration.
  template <typename T>
  T* take(const QString& tag = {}) {
    auto it = entries_.find(key<T>(tag));
    if (it == entries_.end()) return nullptr;
    T* object = static_cast<T*>(it->second.instance);
    entries_.erase(it);
    return object;
  }

  // Disposes every instance registered with RegistryScope::Account.
  void disposeAccountScoped();

  // Disposes everything and forgets every registration (tests, and the end of the process).
  void reset();

  ~Registry();

 private:
  struct Entry {
    std::function<void*()> factory;
    std::function<void(void*)> deleter;
    void* instance = nullptr;
    RegistryScope scope = RegistryScope::Route;
  };
  using Key = std::pair<std::type_index, std::string>;

  template <typename T>
  static Key key(const QString& tag) {
    return {std::type_index(typeid(T)), tag.toStdString()};
  }
  static void disposeEntry(Entry& e);
  [[noreturn]] static void unfilledSeam(const char* typeName);

  std::map<Key, Entry> entries_;
  std::map<std::type_index, std::function<void*()>> standIns_;
};

}  // namespace tolvane

#pragma once

// Observable values: a value plus a `changed` signal that fires only when the new value differs from the
// old one. Records compare by value, so setting an equal record is silent and widgets do not redraw.

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <utility>

namespace tolvane {

// Signal carrier shared by every observable: templates cannot declare Qt signals themselves.
class ObservableBase : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 Q_SIGNALS:
  void changed();
};

template <typename T>
class Observable : public ObservableBase {
 public:
  explicit Observable(T initial = T{}, QObject* parent = nullptr) : ObservableBase(parent), value_(std::move(initial)) {}

  const T& value() const { return value_; }
  const T& operator()() const { return value_; }

  // Returns true when the value changed (and `changed` was emitted).
  bool set(T next) {
    if (value_ == next) return false;
    value_ = std::move(next);
    Q_EMIT changed();
    return true;
  }

  // Changes the value in place and notifies even when the editor cannot tell whether anything changed.
  template <typename Fn>
  void update(Fn&& edit) {
    edit(value_);
    Q_EMIT changed();
  }

  // Notifies without changing anything: for values that hold handles whose contents moved on.
  void refresh() { Q_EMIT changed(); }

 private:
  T value_;
};

template <typename T>
class ObservableList : public ObservableBase {
 public:
  explicit ObservableList(QList<T> initial = {}, QObject* parent = nullptr)
      : ObservableBase(parent), items_(std::move(initial)) {}

  const QList<T>& value() const { return items_; }
  qsizetype size() const { return items_.size(); }
  bool isEmpty() const { return items_.isEmpty(); }
  const T& at(qsizetype i) const { return items_.at(i); }

  bool set(QList<T> next) {
    if (items_ == next) return false;
    items_ = std::move(next);
    Q_EMIT changed();
    return true;
  }
  void append(T item) {
    items_.append(std::move(item));
    Q_EMIT changed();
  }
  void insert(qsizetype i, T item) {
    items_.insert(i, std::move(item));
    Q_EMIT changed();
  }
  void replace(qsizetype i, T item) {
    if (items_.at(i) == item) return;
    items_.replace(i, std::move(item));
    Q_EMIT changed();
  }
  void removeAt(qsizetype i) {
    items_.removeAt(i);
    Q_EMIT changed();
  }
  // Removes every item matching `pred`; notifies only when something went.
  template <typename Pred>
  qsizetype removeIf(Pred&& pred) {
    const qsizetype removed = items_.removeIf(std::forward<Pred>(pred));
    if (removed > 0) Q_EMIT changed();
    return removed;
  }
  void clear() {
    if (items_.isEmpty()) return;
    items_.clear();
    Q_EMIT changed();
  }

 private:
  QList<T> items_;
};

template <typename K, typename V>
class ObservableMap : public ObservableBase {
 public:
  explicit ObservableMap(QHash<K, V> initial = {}, QObject* parent = nullptr)
      : ObservableBase(parent), map_(std::move(initial)) {}

  const QHash<K, V>& value() const { return map_; }
  bool contains(const K& key) const { return map_.contains(key); }
  V get(const K& key, const V& fallback = V{}) const { return map_.value(key, fallback); }

  bool set(QHash<K, V> next) {
    if (map_ == next) return false;
    map_ = std::move(next);
    Q_EMIT changed();
    return true;
  }
  bool insert(const K& key, V value) {
    auto it = map_.find(key);
    if (it != map_.end() && *it == value) return false;
    map_.insert(key, std::move(value));
    Q_EMIT changed();
    return true;
  }
  bool remove(const K& key) {
    if (map_.remove(key) == 0) return false;
    Q_EMIT changed();
    return true;
  }
  void clear() {
    if (map_.isEmpty()) return;
    map_.clear();
    Q_EMIT changed();
  }

 private:
  QHash<K, V> map_;
};

// Runs `fn` whenever `source` changes, for as long as `context` lives. With `runNow` it also runs once
// immediately, which is what a widget showing the value wants.
inline QMetaObject::Connection watch(const ObservableBase* source, const QObject* context, std::function<void()> fn,
                                     bool runNow = false) {
  if (runNow) fn();
  return QObject::connect(source, &ObservableBase::changed, context, std::move(fn));
}

}  // namespace tolvane

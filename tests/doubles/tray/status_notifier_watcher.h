#pragma once

// The desktop's tray as far as a program's StatusNotifierItem sees it: the watcher on the bus, with a host
// registered, taking the items that register. The test plays the user: it reads an item's menu over the
// dbusmenu interface and clicks its entries by label.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <optional>

namespace tolvane::test {

class StatusNotifierWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)
 public:
  // Owns the watcher's name on `bus`; ok() tells whether it could.
  explicit StatusNotifierWatcher(QDBusConnection bus);
  ~StatusNotifierWatcher() override;
  bool ok() const { return ok_; }

  bool isStatusNotifierHostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList registeredStatusNotifierItems() const { return items_; }

  // Clicks the entry labelled `label` in the menu of the first registered item; false when there is no
  // item, no menu or no such entry.
  bool click(const QString& label) const;
  // The labels of the first item's menu, in order.
  QStringList menuLabels() const;

 public Q_SLOTS:
  void RegisterStatusNotifierItem(const QString& service);
  void RegisterStatusNotifierHost(const QString& service);

 Q_SIGNALS:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierItemUnregistered(const QString& service);
  void StatusNotifierHostRegistered();

 private:
  struct Entry {
    int id;
    QString label;
  };
  QList<Entry> menu() const;
  std::optional<QString> menuPath() const;

  QDBusConnection bus_;
  QStringList items_;
  bool ok_ = false;
};

}  // namespace tolvane::test

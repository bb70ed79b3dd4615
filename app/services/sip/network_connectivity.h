#pragma once

// Which kinds of network the machine is on, and when that changes: the source the network-quality monitor
// follows. On the desktop it is NetworkManager on the system bus.

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>

namespace tolvane {

// The kinds a connectivity source reports; only the first four count as a usable network.
namespace network_kind {
inline const QString mobile = QStringLiteral("mobile");
inline const QString wifi = QStringLiteral("wifi");
inline const QString ethernet = QStringLiteral("ethernet");
inline const QString vpn = QStringLiteral("vpn");
inline const QString bluetooth = QStringLiteral("bluetooth");
inline const QString other = QStringLiteral("other");
}  // namespace network_kind

class NetworkConnectivity : public QObject {
  Q_OBJECT
 public:
  // The kinds of the networks in use now (empty: none); throws when the source cannot be read.
  virtual QCoro::Task<QStringList> check() = 0;
  // From now on, every change is reported with `changed`, a failing read with `failed`.
  virtual void follow() = 0;

 Q_SIGNALS:
  void changed(const QStringList& kinds);
  void failed(const QString& error);
};

// NetworkManager's active connections: their connection types, for those that are activated.
class NetworkManagerConnectivity final : public NetworkConnectivity {
  Q_OBJECT
 public:
  explicit NetworkManagerConnectivity(QDBusConnection bus = QDBusConnection::systemBus());
  QCoro::Task<QStringList> check() override;
  void follow() override;

  // The kind of a NetworkManager connection type ("802-11-wireless" is "wifi").
  static QString kindOf(const QString& connectionType);

 private Q_SLOTS:
  void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

 private:
  QCoro::Task<QVariant> property(QString path, QString interface, QString name);
  QCoro::Task<> recheck();

  QDBusConnection bus_;
  bool following_ = false;
  bool checking_ = false;
  bool recheckAgain_ = false;
};

}  // namespace tolvane

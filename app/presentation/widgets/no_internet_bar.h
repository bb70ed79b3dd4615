#pragma once

#include <QFlags>
#include <QWidget>

namespace tolvane {

// The kinds of network connection the machine reports.
enum class ConnectionKind { Mobile = 1, Wifi = 2, Ethernet = 4, Vpn = 8, Bluetooth = 16, Other = 32 };
Q_DECLARE_FLAGS(ConnectionKinds, ConnectionKind)
Q_DECLARE_OPERATORS_FOR_FLAGS(ConnectionKinds)

// Online when the active kinds include mobile data, Wi-Fi, Ethernet or VPN.
bool isOnline(ConnectionKinds kinds);

// Where connectivity reports come from: the operating system's, or a fake in tests.
class ConnectivitySource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The process-wide source over the operating system's network information.
  static ConnectivitySource* system();
  // Starts reporting (the first report may follow at once).
  virtual void start() = 0;
 Q_SIGNALS:
  void changed(tolvane::ConnectionKinds kinds);
};

// The red "No Internet" strip under the whole application while the machine is offline; no space otherwise.
class NoInternetBar : public QWidget {
  Q_OBJECT
 public:
  explicit NoInternetBar(ConnectivitySource* source = nullptr, QWidget* parent = nullptr);
  bool online() const { return online_; }
  // A report from the source (ignored when equal to the previous one).
  void report(ConnectionKinds kinds);
  // Starts following the source; the root view calls it after its first frame.
  void subscribe();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ConnectivitySource* source_;
  bool online_ = true;
  std::optional<ConnectionKinds> last_;
};

}  // namespace tolvane

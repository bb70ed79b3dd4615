#include "presentation/widgets/no_internet_bar.h"

#include <QNetworkInformation>
#include <QPainter>

#include "presentation/theme/field_decoration.h"

namespace tolvane {
namespace {

// Qt's network information: reachability plus the transport medium. A medium Qt cannot name while the
// machine is reachable counts as Ethernet: without that, a backend that does not know media would show
// "No Internet" on a working connection.
class SystemConnectivity : public ConnectivitySource {
 public:
  void start() override {
    if (started_) return;
    started_ = true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) return;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return;
    auto emitNow = [this, info] { Q_EMIT changed(kindsOf(info)); };
    connect(info, &QNetworkInformation::reachabilityChanged, this, emitNow);
    connect(info, &QNetworkInformation::transportMediumChanged, this, emitNow);
    if (info->reachability() != QNetworkInformation::Reachability::Unknown) emitNow();
  }

 private:
  static ConnectionKinds kindsOf(QNetworkInformation* info) {
    const auto reach = info->reachability();
    if (reach == QNetworkInformation::Reachability::Disconnected) return {};
    if (reach == QNetworkInformation::Reachability::Unknown) return ConnectionKind::Ethernet;
    switch (info->transportMedium()) {
      case QNetworkInformation::TransportMedium::Cellular:
        return ConnectionKind::Mobile;
      case QNetworkInformation::TransportMedium::WiFi:
        return ConnectionKind::Wifi;
      case QNetworkInformation::TransportMedium::Ethernet:
        return ConnectionKind::Ethernet;
      case QNetworkInformation::TransportMedium::Bluetooth:
        return ConnectionKind::Bluetooth;
      default:
        return ConnectionKind::Ethernet;
    }
  }
  bool started_ = false;
};

}  // namespace

bool isOnline(ConnectionKinds kinds) {
  return kinds & (ConnectionKind::Mobile | ConnectionKind::Wifi | ConnectionKind::Ethernet | ConnectionKind::Vpn);
}

ConnectivitySource* ConnectivitySource::system() {
  static auto* source = new SystemConnectivity;
  return source;
}

NoInternetBar::NoInternetBar(ConnectivitySource* source, QWidget* parent)
    : QWidget(parent), source_(source ? source : ConnectivitySource::system()) {
  setObjectName(QStringLiteral("NoInternetBar"));
  setFixedHeight(28);
  hide();
  connect(source_, &ConnectivitySource::changed, this, &NoInternetBar::report);
}

void NoInternetBar::report(ConnectionKinds kinds) {
  if (last_ == kinds) return;
  last_ = kinds;
  online_ = isOnline(kinds);
  setVisible(!online_);
}

void NoInternetBar::subscribe() {
  source_->start();
}

void NoInternetBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0xD3, 0x2F, 0x2F));
  p.setPen(Qt::white);
  p.setFont(themeFont(13, 600));
  p.drawText(rect(), Qt::AlignCenter, QStringLiteral("No Internet"));
}

}  // namespace tolvane

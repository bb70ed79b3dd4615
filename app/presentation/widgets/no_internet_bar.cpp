#include "presentation/widgets/no_internet_bar.h"

#include <QPainter>

#include "presentation/theme/field_decoration.h"
#include "services/sip/network_quality_service.h"

namespace tolvane {
namespace {

ConnectionKinds kindsOf(const QStringList& names) {
  ConnectionKinds kinds;
  for (const QString& name : names) {
    if (name == network_kind::mobile) kinds |= ConnectionKind::Mobile;
    else if (name == network_kind::wifi) kinds |= ConnectionKind::Wifi;
    else if (name == network_kind::ethernet) kinds |= ConnectionKind::Ethernet;
    else if (name == network_kind::vpn) kinds |= ConnectionKind::Vpn;
    else if (name == network_kind::bluetooth) kinds |= ConnectionKind::Bluetooth;
    else kinds |= ConnectionKind::Other;
  }
  return kinds;
}

// The program has one view of the machine's networks, the network-quality service's (NetworkManager, or the
// interfaces themselves on a desktop without it): the bar and the calls' recovery follow the same reports as
// the bars. Until the first read the state is unknown, and unknown shows no bar.
class SystemConnectivity : public ConnectivitySource {
 public:
  void start() override {
    if (started_) return;
    started_ = true;
    NetworkQualityService& quality = NetworkQualityService::instance();
    connect(&quality, &NetworkQualityService::connectivityChanged, this,
            [this](const QStringList& kinds) { Q_EMIT changed(kindsOf(kinds)); });
    if (const auto known = quality.connectivity()) Q_EMIT changed(kindsOf(*known));
    quality.followConnectivity();
  }

 private:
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

#include "host/badge_channel.h"

#include "host/badge_label.h"

#include <QDBusMessage>
#include <QFont>
#include <QPainter>
#include <QVariantMap>

#include <algorithm>
#include <limits>
#include <optional>

namespace tolvane::host {
namespace {

constexpr char kLauncherPath[] = "/com/tolvane/app/launcher";
constexpr char kLauncherInterface[] = "com.canonical.Unity.LauncherEntry";
constexpr QRgb kDiscColour = 0xFFD74127;
constexpr int kSide = 32;

std::optional<qint64> integerOf(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
      return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort: {
      const qulonglong v = value.toULongLong();
      return v > qulonglong(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(v);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

qint64 readBadgeCount(const QVariant& arguments) {
  if (arguments.metaType().id() == QMetaType::QVariantMap) return integerOf(arguments.toMap().value("count")).value_or(0);
  return integerOf(arguments).value_or(0);
}

QString badgeText(qint64 count) { return QString::fromStdString(badgeLabel(count)); }

QImage renderBadgeImage(qint64 count) {
  if (count <= 0) return {};
  QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(kDiscColour));
  painter.drawEllipse(QRectF(1.0, 1.0, 30.0, 30.0));

  const QString text = badgeText(count);
  QFont font;
  font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Inter"), QStringLiteral("sans-serif")});
  font.setBold(true);
  font.setPixelSize(text.size() == 1 ? 17 : text.size() == 2 ? 14 : 11);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(0.0, 0.5, 32.0, 32.0), Qt::AlignCenter | Qt::TextDontClip | Qt::TextSingleLine, text);
  return image;
}

BadgeChannel::BadgeChannel(HostMethodChannel& channel, QDBusConnection bus, QString appUri)
    : BadgeChannel(channel, std::function<QDBusConnection()>([bus] { return bus; }), std::move(appUri)) {}

BadgeChannel::BadgeChannel(HostMethodChannel& channel, std::function<QDBusConnection()> openBus, QString appUri)
    : openBus_(std::move(openBus)), appUri_(std::move(appUri)) {
  channel.setMethodCallHandler(
      [this](const QString& method, const QVariant& arguments, MethodResult result) { handle(method, arguments, result); });
}

void BadgeChannel::handle(const QString& method, const QVariant& arguments, const MethodResult& result) {
  if (method == QLatin1String("setBadge")) {
    show(std::max<qint64>(readBadgeCount(arguments), 0));
  } else if (method == QLatin1String("clearBadge")) {
    show(0);
  } else {
    result.notImplemented();
    return;
  }
  // Nothing here fails towards the application: a desktop without a launcher simply shows no count.
  result.success();
}

void BadgeChannel::show(qint64 count) {
  shown_ = count;
  QDBusMessage update = QDBusMessage::createSignal(QString::fromLatin1(kLauncherPath),
                                                   QString::fromLatin1(kLauncherInterface), QStringLiteral("Update"));
  QVariantMap properties;
  properties.insert(QStringLiteral("count"), QVariant::fromValue<qint64>(count));
  properties.insert(QStringLiteral("count-visible"), count > 0);
  update << appUri_ << properties;
  if (!bus_) bus_ = openBus_();
  bus_->send(update);
}

}  // namespace tolvane::host

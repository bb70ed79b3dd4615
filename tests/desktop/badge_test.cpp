// The taskbar badge from the application's count to the launcher: the app-side service over the host's real
// channel and handler, the LauncherEntry signal read back by dbus-monitor on a private bus, and the badge
// image the host draws.
#include "host/api/host_context.h"
#include "host/badge_channel.h"
#include "host/host_method_channel.h"
#include "services/desktop/desktop_app_badge_service.h"

#include "core/utils/app_logger.h"
#include "doubles/notifications/notification_bus.h"
#include "support/test_environment.h"

#include <QDBusMessage>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::host;
using tolvane::test::waitUntil;

namespace {

const QString kAppUri = QStringLiteral("application://tolvane.desktop");

// dbus-monitor watching LauncherEntry signals; the counts in the order they went out.
class LauncherMonitor {
 public:
  explicit LauncherMonitor(const tolvane::test::NotificationBus& bus) : bus_(bus) {
    monitor_.start(QStringLiteral("dbus-monitor"),
                   {QStringLiteral("--address"), bus.address(),
                    QStringLiteral("type='signal',interface='com.canonical.Unity.LauncherEntry'")});
    // Listening once a marker signal of our own comes back through it.
    started_ = monitor_.waitForStarted() && waitUntil([&] {
      emitMarker();
      const QList<qint64> seen = allCounts();
      return std::any_of(seen.begin(), seen.end(), [](qint64 v) { return v <= kMarkerBase; });
    }, 5000);
  }
  ~LauncherMonitor() {
    monitor_.kill();
    monitor_.waitForFinished();
  }
  bool started() const { return started_; }

  // Counts sent since the monitor started; a marker sent after them makes sure none is still on its way.
  QList<qint64> counts() {
    const qint64 marker = emitMarker();
    waitUntil([&] { return allCounts().contains(marker); }, 5000);
    QList<qint64> out = allCounts();
    out.removeIf([](qint64 v) { return v <= kMarkerBase; });
    return out;
  }

 private:
  static constexpr qint64 kMarkerBase = -1'000'000;

  // Sends a marker count of its own and returns it.
  qint64 emitMarker() {
    const qint64 value = kMarkerBase - ++markers_;
    QDBusMessage marker = QDBusMessage::createSignal(QStringLiteral("/marker"), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    marker << QStringLiteral("marker") << QVariantMap{{QStringLiteral("count"), QVariant::fromValue<qint64>(value)}};
    bus_.connection().send(marker);
    return value;
  }
  QList<qint64> allCounts() {
    output_ += QString::fromUtf8(monitor_.readAllStandardOutput());
    static const QRegularExpression count(QStringLiteral("string \"count\"\\s+variant\\s+int64 (-?\\d+)"));
    QList<qint64> out;
    for (auto it = count.globalMatch(output_); it.hasNext();) out << it.next().captured(1).toLongLong();
    return out;
  }

  const tolvane::test::NotificationBus& bus_;
  QProcess monitor_;
  QString output_;
  bool started_ = false;
  qint64 markers_ = 0;
};

// The service on the host's channel, as the program wires it.
DesktopAppBadgeService::HostCall callOn(HostMethodChannel& channel) {
  return [&channel](const QString& method, const QVariant& arguments, DesktopAppBadgeService::Replied replied) {
    channel.invokeMethod(method, arguments, [replied](const MethodReply& r) { replied(failureOf(r)); });
  };
}

class Badge : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.ok()) << bus.error().toStdString();
    ASSERT_TRUE(monitor.started());
  }
  void sync(DesktopAppBadgeService& service, int chats, int sms) {
    bool done = false;
    [](DesktopAppBadgeService& s, int c, int m, bool& flag) -> QCoro::Task<> {
      co_await s.syncUnread(c, m);
      flag = true;
    }(service, chats, sms, done);
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
  }

  tolvane::test::NotificationBus bus;
  LauncherMonitor monitor{bus};
  HostMethodChannel channel{QString::fromLatin1(kDockBadgeChannel)};
};

TEST_F(Badge, UnreadTotalsReachTheLauncherOnlyWhenTheCountChanges) {
  BadgeChannel host(channel, bus.connection(), kAppUri);
  DesktopAppBadgeService service(callOn(channel));

  sync(service, 3, 4);
  EXPECT_EQ(host.shownCount(), 7);
  EXPECT_EQ(monitor.counts(), QList<qint64>({7}));
  sync(service, 5, 2);  // the same total: nothing goes out
  sync(service, -2, 0);  // negative totals count as 0: the badge goes
  EXPECT_EQ(host.shownCount(), 0);
  sync(service, 0, 0);
  service.clear();  // explicit: sent whatever was sent before
  EXPECT_EQ(service.lastSentCount(), 0);
  sync(service, 0, 0);
  sync(service, 150, 0);
  EXPECT_EQ(monitor.counts(), QList<qint64>({7, 0, 0, 150}));
}

TEST_F(Badge, AFailedSendIsRetriedWithTheSameCount) {
  QStringList lines;
  setLogSink([&](const QString& line) { lines << line; });
  DesktopAppBadgeService service(callOn(channel));
  sync(service, 7, 0);  // no handler yet: the host answers "not implemented"
  EXPECT_EQ(service.lastSentCount(), std::nullopt);
  EXPECT_TRUE(lines.filter(QStringLiteral("[DesktopAppBadge] Failed to sync badge count=7")).size() == 1)
      << lines.join('\n').toStdString();
  setLogSink(nullptr);

  BadgeChannel host(channel, bus.connection(), kAppUri);
  sync(service, 7, 0);
  EXPECT_EQ(host.shownCount(), 7);
  EXPECT_EQ(monitor.counts(), QList<qint64>({7}));
}

TEST(BadgeCount, WhatASetBadgeCallCarries) {
  struct Case {
    const char* name;
    QVariant arguments;
    qint64 count;
  };
  const Case cases[] = {
      {"int", 5, 5},
      {"64-bit", QVariant::fromValue<qint64>(42), 42},
      {"64-bit beyond 32 bits is taken whole", QVariant::fromValue<qint64>((qint64(1) << 32) + 2), (qint64(1) << 32) + 2},
      {"2^31 stays positive", QVariant::fromValue<qint64>(qint64(1) << 31), qint64(1) << 31},
      {"map with count", QVariantMap{{"count", 3}}, 3},
      {"map with text count", QVariantMap{{"count", "3"}}, 0},
      {"map without count", QVariantMap{{"n", 3}}, 0},
      {"text", QStringLiteral("3"), 0},
      {"real", 3.0, 0},
      {"list", QVariantList{3}, 0},
      {"nothing", QVariant(), 0},
      {"negative", -3, -3},
  };
  for (const Case& c : cases) EXPECT_EQ(readBadgeCount(c.arguments), c.count) << c.name;
  EXPECT_EQ(badgeText(0), QString());
  EXPECT_EQ(badgeText(9), QStringLiteral("9"));
  EXPECT_EQ(badgeText(99), QStringLiteral("99"));
  EXPECT_EQ(badgeText(100), QStringLiteral("99+"));
  EXPECT_EQ(badgeText((qint64(1) << 32) + 2), QStringLiteral("99+"));
}

TEST(BadgeChannelCalls, EveryKnownCallSucceedsAndOthersAreNotImplemented) {
  tolvane::test::NotificationBus bus;
  ASSERT_TRUE(bus.ok());
  HostMethodChannel channel{QString::fromLatin1(kDockBadgeChannel)};
  BadgeChannel host(channel, bus.connection(), kAppUri);
  auto call = [&](const QString& method, const QVariant& args) {
    std::optional<MethodReply> reply;
    channel.invokeMethod(method, args, [&](const MethodReply& r) { reply = r; });
    EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }, 2000));
    return reply ? reply->kind : MethodReply::Kind::Error;
  };
  EXPECT_EQ(call("setBadge", 4), MethodReply::Kind::Success);
  EXPECT_EQ(host.shownCount(), 4);
  EXPECT_EQ(call("setBadge", -3), MethodReply::Kind::Success);
  EXPECT_EQ(host.shownCount(), 0);
  EXPECT_EQ(call("setBadge", QStringLiteral("5")), MethodReply::Kind::Success);
  EXPECT_EQ(host.shownCount(), 0);
  EXPECT_EQ(call("setBadge", 3), MethodReply::Kind::Success);
  EXPECT_EQ(call("clearBadge", {}), MethodReply::Kind::Success);
  EXPECT_EQ(host.shownCount(), 0);
  EXPECT_EQ(call("SetBadge", 3), MethodReply::Kind::NotImplemented);
  EXPECT_EQ(host.shownCount(), 0);
}

// --- the image

struct Box {
  int left = 99, top = 99, right = -1, bottom = -1;
  int width() const { return right - left + 1; }
  double centreX() const { return (left + right) / 2.0; }
  double centreY() const { return (top + bottom) / 2.0; }
};

Box whiteBox(const QImage& image) {
  Box box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() == 255 && c.red() > 200 && c.green() > 200 && c.blue() > 200) {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
    }
  return box;
}

TEST(BadgeImage, ARedDiscWithTheCountCentredInWhite) {
  EXPECT_TRUE(renderBadgeImage(0).isNull());
  int lastWidth = 0;
  for (qint64 count : {qint64(1), qint64(42), qint64(12345)}) {
    SCOPED_TRACE(count);
    const QImage image = renderBadgeImage(count);
    ASSERT_EQ(image.size(), QSize(32, 32));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    // Outside the disc (its box is 1..31): transparent corners and border.
    for (QPoint p : {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31), QPoint(2, 2), QPoint(29, 29)})
      EXPECT_EQ(qAlpha(image.pixel(p)), 0) << p.x() << "," << p.y();
    // Inside the disc, away from the text: the opaque red.
    for (QPoint p : {QPoint(16, 3), QPoint(3, 16), QPoint(28, 16), QPoint(16, 28)})
      EXPECT_EQ(image.pixel(p), 0xFFD74127u) << p.x() << "," << p.y();
    // The text: white, centred on the disc, wider with every step from "1" to "42" to "99+", and inside it.
    const Box text = whiteBox(image);
    ASSERT_GE(text.right, 0) << "no text drawn";
    EXPECT_NEAR(text.centreX(), 15.5, 2.0);
    EXPECT_NEAR(text.centreY(), 16.0, 2.5);
    EXPECT_GT(text.width(), lastWidth);
    EXPECT_GE(text.left, 3);
    EXPECT_LE(text.right, 28);
    lastWidth = text.width();
  }
}

}  // namespace

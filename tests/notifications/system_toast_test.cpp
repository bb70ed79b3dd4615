// Toasts through the real freedesktop notifier and the toast service, against the fake notification server
// on a private D-Bus session.
#include "cache/await_sync.h"
#include "core/utils/app_logger.h"
#include "doubles/notifications/notification_bus.h"
#include "platform/notifications/freedesktop_notifier.h"
#include "services/notifications/system_notification_service.h"
#include "support/test_environment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tolvane {
namespace {

using test::awaitSync;
using test::waitUntil;

// Toasts are sent through the freedesktop notifier, and through the service above it, to a fake
// server, and the tests check both directions: what arrives on the bus and how clicks, expiries
// and refusals come back. The server knows a toast by a number, the application by a key, so a
// test reads the newest number right after show() and uses it to click or expire that toast.
// Replies travel over the bus and arrive later, which is why the tests wait for a toast to close
// before they count.
class SystemToastTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bus.ok()) << bus.error().toStdString(); }

  // Call it only after a show() has succeeded: last() needs a non-empty array, and the next toast
  // moves the answer on.
  uint lastId() const { return static_cast<uint>(bus.toasts().last().toObject().value("id").toInteger()); }

  test::NotificationBus bus;
};

TEST_F(SystemToastTest, BodyIsEscapedOnlyWhereTheServerReadsMarkup) {
  struct Case {
    bool markup;
    QString expectedBody;
  };
  // The text holds a tag, an ampersand, quotes and a link, so each character that markup treats
  // specially has to be escaped. A server without markup must get it unchanged, or the user would
  // read "&lt;b&gt;".
  const QString body = QStringLiteral("<b>Tom</b> & \"Jerry\" <a href=\"file:///etc\">x</a>");
  const Case cases[] = {
      {true, QStringLiteral("&lt;b&gt;Tom&lt;/b&gt; &amp; &quot;Jerry&quot; &lt;a href=&quot;file:///etc&quot;&gt;x&lt;/a&gt;")},
      {false, body},
  };
  for (const Case& c : cases) {
    // Drops the previous case's toast, so that toast(0) is the one shown here. Markup support is
    // set before the notifier exists, so the answer is right whenever the notifier asks for it.
    bus.reset();
    bus.setMarkup(c.markup);
    notifications::FreedesktopNotifier notifier(bus.connection());
    awaitSync(notifier.show(QStringLiteral("k"), QStringLiteral("<i>Dana</i> & co"), body));
    const auto shown = bus.toast(0);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->value("app").toString(), QStringLiteral("Tolvane"));
    EXPECT_EQ(shown->value("summary").toString(), QStringLiteral("<i>Dana</i> & co")) << "the summary is never markup";
    EXPECT_EQ(shown->value("body").toString(), c.expectedBody) << "markup " << c.markup;
    // "default" is the action key that the desktop notification specification reserves for a click
    // on the toast itself.
    EXPECT_TRUE(shown->value("actions").toArray().contains(QStringLiteral("default")));
  }
}

TEST_F(SystemToastTest, ClickExpiryAndRefusalReachTheApplicationByKey) {
  notifications::FreedesktopNotifier notifier(bus.connection());
  QSignalSpy activated(&notifier, &notifications::DesktopNotifier::activated);
  QSignalSpy closed(&notifier, &notifications::DesktopNotifier::closed);

  awaitSync(notifier.show(QStringLiteral("first"), QStringLiteral("t"), QStringLiteral("b")));
  const uint first = lastId();
  awaitSync(notifier.show(QStringLiteral("first"), QStringLiteral("t"), QStringLiteral("b")));
  EXPECT_EQ(bus.toasts().size(), 1) << "a key on screen is shown once";
  awaitSync(notifier.show(QStringLiteral("second"), QStringLiteral("t"), QStringLiteral("b")));
  const uint second = lastId();

  ASSERT_TRUE(bus.click(first));
  // A click both activates and closes the toast. Waiting for the close is enough, because the
  // activation must have been reported by then.
  ASSERT_TRUE(waitUntil([&] { return closed.size() == 1; }));
  ASSERT_EQ(activated.size(), 1);
  EXPECT_EQ(activated.at(0).at(0).toString(), QStringLiteral("first"));
  EXPECT_EQ(closed.at(0).at(0).toString(), QStringLiteral("first"));

  // Another action key than the toast's own click is not a click.
  ASSERT_TRUE(bus.click(second, QStringLiteral("something-else")));
  // The toast still closes, and that shows the server's reply has been handled before the
  // activation count is found unchanged.
  ASSERT_TRUE(waitUntil([&] { return closed.size() == 2; }));
  EXPECT_EQ(activated.size(), 1);

  awaitSync(notifier.show(QStringLiteral("third"), QStringLiteral("t"), QStringLiteral("b")));
  ASSERT_TRUE(bus.expire(lastId()));
  ASSERT_TRUE(waitUntil([&] { return closed.size() == 3; }));
  EXPECT_EQ(activated.size(), 1);

  // The refusal comes out of the awaited show() as an exception, so a caller has to be ready to
  // catch it.
  bus.refuseNext();
  EXPECT_THROW(awaitSync(notifier.show(QStringLiteral("fourth"), QStringLiteral("t"), QStringLiteral("b"))),
               std::runtime_error);
}

TEST_F(SystemToastTest, ServiceRunsTheClickActionAndForgetsClosedToasts) {
  SystemNotificationService service(new notifications::FreedesktopNotifier(bus.connection()));
  QStringList warnings;
  setLogListener([&](const LogEvent& e) {
    if (e.level == LogLevel::Warning) warnings << e.message;
  });

  int clicks = 0;
  awaitSync(service.show(QStringLiteral("Dana"), QStringLiteral("hello"), [&]() -> QCoro::Task<> {
    ++clicks;
    co_return;
  }));
  const uint okId = lastId();
  // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
  // exception is then kept in the task and appears when the task is awaited, not when the lambda
  // is called.
  awaitSync(service.show(QStringLiteral("Eli"), QStringLiteral("hi"), []() -> QCoro::Task<> {
    throw std::runtime_error("route gone");
    co_return;
  }));
  const uint failingId = lastId();
  awaitSync(service.show(QStringLiteral("Fay"), QStringLiteral("hey"), nullptr));
  const uint expiringId = lastId();
  EXPECT_EQ(service.toastsOnScreen(), 3);

  ASSERT_TRUE(bus.click(okId));
  ASSERT_TRUE(bus.click(failingId));
  ASSERT_TRUE(bus.expire(expiringId));
  // A failing click action must not keep its toast in the service's count.
  ASSERT_TRUE(waitUntil([&] { return service.toastsOnScreen() == 0; }));
  EXPECT_EQ(clicks, 1);
  // The count can reach zero before the failed action has been logged, so the warning needs a wait
  // of its own.
  ASSERT_TRUE(waitUntil([&] { return !warnings.isEmpty(); }));
  EXPECT_EQ(warnings.first(), QStringLiteral("[SystemNotificationService] onClick failed: route gone"));

  bus.refuseNext();
  EXPECT_THROW(awaitSync(service.show(QStringLiteral("x"), QStringLiteral("y"), nullptr)), std::runtime_error);
  EXPECT_EQ(service.toastsOnScreen(), 0);
  // The listener refers to the local list of warnings, which ends with this function.
  setLogListener(nullptr);
}

}  // namespace
}  // namespace tolvane

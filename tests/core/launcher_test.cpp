/*
 * Checks which links LauncherUtil::link() hands to the system, and that a refused link produces an
 * error toast instead. The fixture registers a recording toast presenter in the shared Registry
 * and points Qt's URL handlers at a fake, so both outcomes end up in lists that can be compared.
 */
#include "core/registry.h"
#include "core/utils/launcher_util.h"
#include "core/utils/permissions_utils.h"
#include "support/seam_stand_ins.h"

#include <QCoro/QCoroTask>
#include <QDesktopServices>
#include <QStringList>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

class RecordingToasts : public tolvane::test::StandInToasts {
 public:
  // Title and message are joined, so the test compares the whole text and not how it is split
  // between the two.
  void error(const QString& title, const QString& message) override { errors << title + message; }
  QStringList errors;
};

// Stands in for the system's handlers, so nothing is launched.
class FakeSystemHandler : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public Q_SLOTS:
  // Qt calls this by the name given to setUrlHandler(), so it must remain a slot named open that
  // takes a QUrl.
  void open(const QUrl& url) { opened << url; }
};

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toasts = new RecordingToasts;
    Registry::instance().put<ToastPresenter>(toasts, {}, RegistryScope::Process);
    // The schemes to be refused get a handler too: if link() let one through, it would show up in
    // opened. TearDown() must unset the same list, since the handler dies with the fixture.
    for (const char* scheme : {"http", "https", "mailto", "tel", "file", "javascript", "ftp", "smb"}) {
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &handler, "open");
    }
  }
  void TearDown() override {
    for (const char* scheme : {"http", "https", "mailto", "tel", "file", "javascript", "ftp", "smb"}) {
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    Registry::instance().reset();
  }
  RecordingToasts* toasts = nullptr;
  FakeSystemHandler handler;
};

}  // namespace

TEST_F(LauncherTest, HandsOnlyWebMailAndPhoneLinksToTheSystem) {
  struct Case {
    const char* url;
    bool opened;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c", true}, {"http://example.com", true},  {"mailto:ann@example.com", true},
      {"tel:+15551234567", true},          {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"ftp://example.com/x", false},      {"smb://host/share", false},   {"not a url", false},
      {"", false},                         {"https://", false},           {"https://exa mple.com", false},
  };
  for (const auto& c : cases) {
    handler.opened.clear();
    toasts->errors.clear();
    QCoro::waitFor(LauncherUtil::link(QString::fromUtf8(c.url)));
    EXPECT_EQ(handler.opened.size(), c.opened ? 1 : 0) << c.url;
    EXPECT_EQ(toasts->errors, c.opened ? QStringList() : QStringList{QStringLiteral("Can not launch url")}) << c.url;
  }
}

TEST(Permissions, EveryCheckPassesOnTheDesktop) {
  EXPECT_TRUE(QCoro::waitFor(PermissionsUtils::checkPermission(QStringLiteral("microphone"))));
}

#include "launcher_test.moc"

// One main for every test program: GoogleTest inside an offscreen QApplication.
#include <QApplication>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

namespace tolvane::test {
void installIsolatedFolders();
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleMock(&argc, argv);
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Tolvane"));
  QCoreApplication::setApplicationName(QStringLiteral("tolvane"));
  tolvane::test::installIsolatedFolders();
  return RUN_ALL_TESTS();
}

// One main for every test program: GoogleTest inside an offscreen QApplication.
#include <QApplication>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

namespace tolvane::test {
void installIsolatedFolders();
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Test machines have no camera: video comes from the test pattern unless a case says otherwise.
  if (qEnvironmentVariableIsEmpty("TOLVANE_VIDEO_TEST_SOURCE")) qputenv("TOLVANE_VIDEO_TEST_SOURCE", "1");
  ::testing::InitGoogleMock(&argc, argv);
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Tolvane"));
  QCoreApplication::setApplicationName(QStringLiteral("tolvane"));
  tolvane::test::installIsolatedFolders();
  return RUN_ALL_TESTS();
}

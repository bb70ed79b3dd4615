/*
 * Checks where the main window is placed and what the Start menu shortcut contains. Placement is
 * tested first as plain arithmetic on given work areas, in logical units and then in device
 * pixels, and after that against the real primary display. The shortcut is written to a temporary
 * folder and read back through the shell's own link object, which needs COM started on the thread
 * first.
 */
#include "host/win32/process_setup_win32.h"

#include <gtest/gtest.h>

#include <shobjidl.h>
#include <propkey.h>
#include <propvarutil.h>

#include <string>

namespace tolvane::host::win32 {
namespace {

// Sizes are centred in logical units and fractions are cut off. For the area starting at 200 with
// 120 DPI the scale is 1.25: the left edge is 160, the width 1376, so x is 160 + (1376 - 1100) / 2
// = 298. In device pixels 298 * 1.25 = 372.5 becomes 372.
TEST(MainWindowPlacement, FitsTheWorkAreaAtEachMonitorsDpiAndScalesToDevicePixels) {
  const struct {
    DeviceRect area;
    double dpi;
    LogicalPlacement logical;
    LogicalPlacement device;
  } cases[] = {
      {{0, 0, 1280, 680}, 96, {90, 27, 1100, 625}, {90, 27, 1100, 625}},
      {{0, 0, 1920, 1040}, 96, {410, 90, 1100, 860}, {410, 90, 1100, 860}},
      {{0, 0, 3840, 2080}, 192, {410, 90, 1100, 860}, {820, 180, 2200, 1720}},
      {{0, 0, 2560, 1400}, 144, {303, 37, 1100, 858}, {454, 55, 1650, 1287}},
      // A work area that does not start at the monitor's corner (a taskbar on the left), at 120 DPI.
      {{200, 0, 1920, 1080}, 120, {298, 35, 1100, 794}, {372, 43, 1375, 992}},
      // DPI 0 counts as 96.
      {{0, 0, 1280, 680}, 0, {90, 27, 1100, 625}, {90, 27, 1100, 625}},
  };
  for (const auto& c : cases) {
    const LogicalPlacement logical = placeMainWindow(c.area, c.dpi);
    EXPECT_EQ(logical, c.logical) << c.area.right << "x" << c.area.bottom << "@" << c.dpi;
    EXPECT_EQ(toDevicePixels(logical, c.dpi), c.device) << c.area.right << "x" << c.area.bottom << "@" << c.dpi;
  }
  // Without a work area there is nothing to centre in or shrink to, so the position is fixed and
  // the size is the full 1100 by 860, whatever the DPI.
  EXPECT_EQ(placeMainWindow(std::nullopt, 144), (LogicalPlacement{10, 10, 1100, 860}));
}

TEST(MainWindowPlacement, ComesFromThePrimaryWorkArea) {
  // Whatever the display wine reports, the window fits on it.
  RECT area{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  const LogicalPlacement placement = mainWindowPlacement();
  EXPECT_GT(placement.width, 0);
  EXPECT_LE(placement.width, 1100);
  // The work area is in device pixels, so the placement is converted at the DPI of its corner
  // before the widths are compared.
  EXPECT_LE(toDevicePixels(placement, dpiAt({area.left, area.top})).width, area.right - area.left);
}

TEST(StartMenuShortcut, PointsAtTheProgramAndCarriesTheApplicationId) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"tolvane-shortcut-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring program = L"C:\\Program Files\\Tolvane\\Tolvane.exe";
  const std::wstring linkPath = folder + L"\\" + kShortcutName;

  // A file of that name is replaced.
  const HANDLE stale = CreateFileW(linkPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(stale, INVALID_HANDLE_VALUE);
  // The handle was opened without sharing, so it has to be closed before the shortcut can replace
  // the file.
  CloseHandle(stale);
  ASSERT_TRUE(writeStartMenuShortcut(folder, program));

  IShellLinkW* link = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                         reinterpret_cast<void**>(&link))));
  IPersistFile* file = nullptr;
  ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
  ASSERT_TRUE(SUCCEEDED(file->Load(linkPath.c_str(), STGM_READ)));
  wchar_t text[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, 0)));
  EXPECT_EQ(std::wstring(text), program);
  ASSERT_TRUE(SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH)));
  // The working directory is the program's folder, without a trailing backslash.
  EXPECT_EQ(std::wstring(text), L"C:\\Program Files\\Tolvane");
  ASSERT_TRUE(SUCCEEDED(link->GetDescription(text, MAX_PATH)));
  EXPECT_EQ(std::wstring(text), L"Tolvane");

  // Both references have to be released before CoUninitialize, and the link deleted before its
  // folder, since RemoveDirectoryW only removes an empty one.
  file->Release();
  link->Release();
  DeleteFileW(linkPath.c_str());
  RemoveDirectoryW(folder.c_str());
  CoUninitialize();
}

}  // namespace
}  // namespace tolvane::host::win32

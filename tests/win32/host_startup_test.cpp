/*
 * Checks the start-up helpers that turn Windows text and paths into what the engine takes,
 * comparing fixed inputs with exact results and needing no window or engine.
 */
#include "host/win32/host_startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::host::win32 {
namespace {

// One invalid unit empties the whole result instead of dropping out of it: the pair D83D DE00
// becomes four bytes, but either half alone gives "", even with valid text around it.
TEST(WideToUtf8, ConvertsValidTextAndGivesNothingForInvalidOrMissingText) {
  const struct {
    const wchar_t* wide;
    std::string utf8;
  } cases[] = {
      {nullptr, ""},
      {L"", ""},
      {L"plain", "plain"},
      {L"Gr\u00fc\u00dfe \u20ac", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac"},
      {L"\U0001F600 pair", "\xf0\x9f\x98\x80 pair"},
      {L"lone \xd83d high", ""},
      {L"lone \xde00 low", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(wideToUtf8(c.wide), c.utf8) << (c.wide ? "text" : "null");
}

TEST(CommandLineArguments, DropsTheProgramAndKeepsQuotedBlanks) {
  EXPECT_EQ(commandLineArguments(L"Tolvane.exe"), std::vector<std::string>{});
  EXPECT_EQ(commandLineArguments(L"\"C:\\Program Files\\Tolvane\\Tolvane.exe\" --open \"two words\""),
            (std::vector<std::string>{"--open", "two words"}));
  // Inside quotes a backslash before a quote makes it part of the argument, so "a\"b" arrives as
  // a"b.
  EXPECT_EQ(commandLineArguments(L"Tolvane.exe caf\u00e9 \"a\\\"b\""), (std::vector<std::string>{"caf\xc3\xa9", "a\"b"}));
}

TEST(EngineProject, PointsIntoTheDataFolder) {
  const EngineProject project = engineProject(L"data", {"x"});
  EXPECT_EQ(project.assetsPath, std::wstring(L"data\\") + kEngineAssetsFolder);
  EXPECT_EQ(project.icuDataPath, L"data\\icudtl.dat");
  EXPECT_EQ(project.applicationLibrary, L"data\\app.so");
  EXPECT_TRUE(project.entryPoint.empty());
  EXPECT_EQ(project.entryPointArguments, std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace tolvane::host::win32

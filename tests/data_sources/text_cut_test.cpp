#include "core/utils/text_cut.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

struct CutCase {
  const char* name;
  QString text;
  qsizetype limit;
  QString expected;
};

TEST(TextCut, CutsWholeCharactersOnly) {
  const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");                             // one surrogate pair
  const QString family = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");  // woman ZWJ girl
  const QString accented = QStringLiteral("e\u0301");                                       // e + combining acute
  const CutCase cases[] = {
      {"shorter stays", QStringLiteral("abc"), 5, QStringLiteral("abc")},
      {"exact length stays", QStringLiteral("abcde"), 5, QStringLiteral("abcde")},
      {"one over is cut", QStringLiteral("abcdef"), 5, QStringLiteral("abcde...")},
      {"pair counts once", QStringLiteral("ab") + smile + QStringLiteral("cd"), 5, QStringLiteral("ab") + smile + QStringLiteral("cd")},
      {"pair is not split", QStringLiteral("ab") + smile + QStringLiteral("cd"), 3, QStringLiteral("ab") + smile + QStringLiteral("...")},
      {"joined emoji is not split", family + family, 1, family + QStringLiteral("...")},
      {"combining mark stays with its letter", accented + accented, 1, accented + QStringLiteral("...")},
      {"empty stays empty", QString(), 3, QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(cutToCharacters(c.text, c.limit, QStringLiteral("...")), c.expected) << c.name;
  EXPECT_EQ(characterCount(family + accented + smile), 3);
}

}  // namespace
}  // namespace tolvane

/*
 * Checks the English text table, the lookup over it, the filling of placeholders and the sentences
 * built from them. The raw entries come first: 400 identifier keys that need a text of their own,
 * and 214 sentence keys that are their own text. Together they make the 614 entries expected of
 * the merged table and of the localization service. The later tests compare literal wording, so a
 * changed text or a new key has to be changed here as well.
 */
#include "core/locales/en_us.h"
#include "services/localization_service.h"
#include "core/locales/string_constants.h"
#include "core/locales/translate.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace tolvane;

TEST(TranslationTable, HoldsEveryKeyOnceWithAText) {
  const auto& ids = en_us::identifierEntries();
  const auto& sentences = en_us::sentenceKeys();
  EXPECT_EQ(ids.size(), 400u);
  EXPECT_EQ(sentences.size(), 214u);

  // One set serves both loops, so a sentence that repeats an identifier key is caught too.
  QSet<QString> seen;
  const QRegularExpression lowerCamel(QStringLiteral("^[a-z][A-Za-z0-9]*$"));
  for (const auto& e : ids) {
    const QString key = QString::fromUtf8(e.key);
    EXPECT_FALSE(seen.contains(key)) << e.key;
    seen.insert(key);
    EXPECT_TRUE(lowerCamel.match(key).hasMatch()) << e.key;
    const QString text = QString::fromUtf8(e.text);
    EXPECT_FALSE(text.trimmed().isEmpty()) << e.key;
    // The lookup hands an unknown key back unchanged, so a text equal to its key could not be told
    // from a missing entry.
    EXPECT_NE(text, key) << "identifier key without its own text: " << e.key;
  }
  for (const char* s : sentences) {
    const QString key = QString::fromUtf8(s);
    EXPECT_FALSE(seen.contains(key)) << s;
    seen.insert(key);
    // This would hold for an unknown key as well; it is the sizes below that show the sentences
    // are in the table.
    EXPECT_EQ(translate(key), key);
  }
  EXPECT_EQ(englishTable().size(), 614);
  EXPECT_EQ(LocalizationService().keys().value(QStringLiteral("en_US")).size(), 614);
}

TEST(TranslationTable, LooksUpKeysAndPassesUnknownTextThrough) {
  EXPECT_EQ(translate(QStringLiteral("appName")), QStringLiteral("Tolvane"));
  EXPECT_EQ(translate(QStringLiteral("couldNotUseSaveFolder")), QStringLiteral("Couldn't use that folder"));
  EXPECT_EQ(translate(QStringLiteral("No widgets found, check back later.")),
            QStringLiteral("No widgets found, check back later."));
  // QString treats null and empty as equal, so this does not tell which of the two comes back.
  EXPECT_EQ(translate(QString()), QString());
}

TEST(Placeholders, AreFilledInOnePass) {
  struct Case {
    const char* text;
    // Order counts: when both names are given, "names" has to stand before "name", or "@names"
    // would become the value of "name" followed by an "s".
    TranslationParams params;
    const char* expected;
  };
  const Case cases[] = {
      {"Page @current of @total", {{"current", "2"}, {"total", "10"}}, "Page 2 of 10"},
      // A value holding a later placeholder's name is not filled again.
      {"@a and @b", {{"a", "@b"}, {"b", "B"}}, "@b and B"},
      {"Report @name?", {{"name", "ann@example.com"}}, "Report ann@example.com?"},
      // Every occurrence is filled; a placeholder without a value stays.
      {"@x @x @y", {{"x", "1"}}, "1 1 @y"},
      // Plain replacement: the first given name that follows the "@" wins.
      {"@names", {{"name", "Bo"}}, "Bos"},
      {"@names", {{"names", "A, B"}, {"name", "Bo"}}, "A, B"},
      {"email@", {{"name", "x"}}, "email@"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fillPlaceholders(QString::fromUtf8(c.text), c.params), QString::fromUtf8(c.expected)) << c.text;
  }
}

TEST(StringConstants, BuildTheParameterisedTexts) {
  const StringConstants s;
  EXPECT_EQ(s.faxPageOf(2, 10), QStringLiteral("Page 2 of 10"));
  EXPECT_EQ(s.receivingOnQueueOnAccount(QStringLiteral("Sales"), QStringLiteral("Jane")),
            QStringLiteral("Receiving on Sales \u00b7 Jane"));
  EXPECT_EQ(s.noItemsFoundCheckBackLater(QStringLiteral("calls")), QStringLiteral("No calls found, check back later."));
  EXPECT_EQ(s.noSearchResultsFor(QStringLiteral("bob")), QStringLiteral("No results for \"bob\". Try a different search."));
  EXPECT_EQ(s.preferenceAddressCount(), QStringLiteral("1 address"));
  EXPECT_EQ(s.preferencePersonCount(), QStringLiteral("1 person"));
  EXPECT_EQ(s.pastMeetingsShowing(20, 1234), QStringLiteral("20 of 1234"));
  EXPECT_EQ(s.membersUnavailableMessage(QStringLiteral("Ann, Bo")), QStringLiteral("Already scheduled: Ann, Bo"));
  // The value looks like a placeholder itself and must come out as typed.
  EXPECT_EQ(s.reportUserBody(QStringLiteral("@name")),
            QStringLiteral("@name has been reported. Our team will investigate and take action within 24 hours."));
  EXPECT_EQ(s.outgoingCallsOnly(), QStringLiteral("outgoing calls only"));
  EXPECT_EQ(s.join(), QStringLiteral("Join"));
}

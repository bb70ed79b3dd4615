// The pure rules of an outgoing call: the dialled form, the request URI's user (feature codes kept), which
// number a call presents, the INVITE's identity, and the errors that mean a wrong number.
#include "call_fixture.h"
#include "services/sip/outbound_call_rules.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

// Follows each typed number through both steps. Ten digits gain +1, so (555) 010-0200 becomes
// +15550100200, while a short number loses its plus: +201 is the extension 201. The request user
// then drops the plus and writes # as %23, because a bare # would begin a URI's fragment. Input
// without anything to dial becomes an empty string, which composeOutboundInvite refuses.
TEST(OutboundRules, DialledNumberAndRequestUser) {
  struct Case {
    QString typed, prepared, user;
  };
  const QList<Case> cases{
      {"201", "201", "201"},
      {"+201", "201", "201"},
      {"(555) 010-0200", "+15550100200", "15550100200"},
      {"+44 20 7946 0000", "+442079460000", "442079460000"},
      // Feature codes reach the PBX as dialled.
      {"*97", "*97", "*97"},
      {"*72#", "*72#", "*72%23"},
      {"#31#5550100200", "#31#5550100200", "%2331%235550100200"},
      {"  ", "", ""},
      {"abc", "", ""},
  };
  for (const Case& c : cases) {
    const QString prepared = prepareOutboundNumber(c.typed);
    EXPECT_EQ(prepared, c.prepared) << c.typed.toStdString();
    // The second step is fed the result of the first, not the typed text, which is the order a
    // real call needs.
    EXPECT_EQ(sipTargetUser(prepared), c.user) << c.typed.toStdString();
  }
}

// Each step takes away the source that gave the previous answer, so the next one in the order
// shows: chosen line, the user's own numbers (0001), the queues (0002), the organisation (0004).
// The removals add up on the one user and cannot be reordered.
TEST(OutboundRules, CallerIdFallsBackThroughLineOwnQueueAndOrganisation) {
  UserModel user = callingUser();
  // The line's number is normalised as well: the spaces are gone from the result.
  EXPECT_EQ(resolveOutboundDid(user, line(50, "+1 555 010 0050")), "+15550100050");
  EXPECT_EQ(resolveOutboundDid(user, std::nullopt), "+15550100001");
  // A line whose number reduces to nothing does not count.
  EXPECT_EQ(resolveOutboundDid(user, line(51, "n/a")), "+15550100001");
  user.dids.clear();
  EXPECT_EQ(resolveOutboundDid(user, std::nullopt), "+15550100002");
  user.callQueues.clear();
  EXPECT_EQ(resolveOutboundDid(user, std::nullopt), "+15550100004");
  user.organization->organizationDids.clear();
  // With no source left the result is an empty optional, not an empty string.
  EXPECT_EQ(resolveOutboundDid(user, std::nullopt), std::nullopt);
}

// Covers who the call claims to be. An internal call shows the extension as its name but keeps a
// DID as identity; an external or emergency call shows the DID in both places. 911 is as short as
// an extension, so it needs its own rule. When only the extension is left, X-Outbound-DID is
// omitted, and an external call fails.
TEST(OutboundRules, InviteIdentityHeadersAndFailures) {
  struct Case {
    const char* what;
    UserModel user;
    QString number;
    std::optional<DidModel> line;
    QString display, identity;
    QStringList headers;
    std::optional<QString> failure;
  };
  const QString pai = QStringLiteral("P-Asserted-Identity: <sip:%1@voice.test>");
  // A user without any number, so the fallback ends at the extension or in a failure.
  const UserModel bare = callingUser(101, false);
  const QList<Case> cases{
      {"external with a chosen line", callingUser(), "+15550100300", line(50, "+15550100050"), "+15550100050",
       "+15550100050", {pai.arg("+15550100050"), "X-Outbound-DID: +15550100050"}, std::nullopt},
      {"internal presents the extension as name, a DID as identity", callingUser(), "305", std::nullopt, "201",
       "+15550100001", {pai.arg("+15550100001"), "X-Outbound-DID: +15550100001"}, std::nullopt},
      {"internal ignores a fax line", callingUser(), "305", line(9, "+15550109999"), "201", "+15550100001",
       {pai.arg("+15550100001"), "X-Outbound-DID: +15550100001"}, std::nullopt},
      {"external keeps a fax line", callingUser(), "+15550100300", line(9, "+15550109999"), "+15550109999",
       "+15550109999", {pai.arg("+15550109999"), "X-Outbound-DID: +15550109999"}, std::nullopt},
      {"internal without numbers presents the extension", bare, "305", std::nullopt, "201", "201",
       {pai.arg("201")}, std::nullopt},
      {"emergency shows the DID", callingUser(), "911", std::nullopt, "+15550100001", "+15550100001",
       {pai.arg("+15550100001"), "X-Outbound-DID: +15550100001"}, std::nullopt},
      {"emergency without numbers shows the extension", bare, "933", std::nullopt, "201", "201", {pai.arg("201")},
       std::nullopt},
      {"external without any number", bare, "+15550100300", std::nullopt, "", "", {},
       "Please select a valid DID before calling"},
      {"no target", callingUser(), "", std::nullopt, "", "", {}, "Please enter a valid phone number"},
  };
  for (const Case& c : cases) {
    const OutboundInvite invite = composeOutboundInvite(c.user, c.number, c.line, "voice.test");
    SCOPED_TRACE(c.what);
    EXPECT_EQ(invite.failure, c.failure);
    // After a failure the other fields carry no promise and are not compared.
    if (c.failure) continue;
    EXPECT_EQ(invite.displayName, c.display);
    EXPECT_EQ(invite.identity, c.identity);
    EXPECT_EQ(invite.headers, c.headers);
    // The same for each successful row: the From address follows the user's extension route,
    // whatever number the call presents.
    EXPECT_EQ(invite.fromUri, "sip:NW_201@voice.test");
    EXPECT_EQ(invite.requestUri, "sip:" + sipTargetUser(c.number) + "@voice.test");
  }
  // The same user and target succeed in the table above with 201 as identity, so the cleared route
  // is the sole cause of this failure.
  UserModel noExtension = callingUser(101, false);
  noExtension.extensionRoute.clear();
  EXPECT_EQ(composeOutboundInvite(noExtension, "305", std::nullopt, "voice.test").failure, "Missing extension identity");
}

TEST(OutboundRules, WrongNumberErrors) {
  // Phrases match in any case and inside longer text, and codes match as whole numbers, as in
  // "(604)".
  for (const char* text : {"User not found", "404", "SIP 484 Address Incomplete", "Unallocated number",
                           "No route to destination", "that number does not exist", "Invalid Number", "(604)"})
    EXPECT_TRUE(isWrongNumberDialError(text)) << text;
  // "4040" contains 404 and must still not match. "486" is a refusal by a number that exists.
  for (const char* text : {"Busy Here", "4040", "486", "Request Timeout", "5004"})
    EXPECT_FALSE(isWrongNumberDialError(text)) << text;
}

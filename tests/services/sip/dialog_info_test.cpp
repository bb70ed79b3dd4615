// Dialog-info bodies: what is read of each dialog, which bodies are refused whole, and which calls the
// tracker lists as pullable with which label as the account's dialogs change.
#include "services/sip/dialog_info.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// Builds dialog-info bodies from small pieces and checks them at two levels. The reader turns one
// body into a list of dialogs, or into no value when the body as a whole is refused. The tracker
// feeds each body through the reader and compares the outcome with the list it kept from the
// previous one, so the order of updates within a test matters. The pieces nest: a remote goes into
// a dialog, and dialogs are joined as text into a body.
QString body(const QString& dialogs) {
  return QStringLiteral(R"(<?xml version="1.0"?>
<dialog-info xmlns="urn:ietf:params:xml:ns:dialog-info" version="3" state="full" entity="sip:201@voice.test">%1</dialog-info>)")
      .arg(dialogs);
}

// The remote part is inserted as raw XML after the state; left out, it gives a dialog that names
// no other party.
QString dialog(const QString& callId, const QString& state, const QString& remote = {}) {
  return QStringLiteral(R"(<dialog id="d" call-id="%1" direction="initiator"><state>%2</state>%3</dialog>)")
      .arg(callId, state, remote);
}

// An empty display leaves the attribute out altogether. The target is the same for each call, so a
// number in the results can only come from the identity. Nothing is escaped, so the arguments must
// not contain XML special characters.
QString remote(const QString& identity, const QString& display = {}) {
  const QString attribute = display.isEmpty() ? QString() : QStringLiteral(R"( display="%1")").arg(display);
  return QStringLiteral("<remote><identity%1>%2</identity><target uri=\"sip:x@y\"/></remote>").arg(attribute, identity);
}

TEST(DialogInfo, ReadsEachDialogByLocalNameInDocumentOrder) {
  // Four dialogs go in and three come out: the one with an empty call-id is skipped, while the one
  // inside a foreign wrapper element is still found.
  const auto dialogs = readDialogInfo(QStringLiteral(R"(<?xml version="1.0"?>
<d:dialog-info xmlns:d="urn:ietf:params:xml:ns:dialog-info">
  <d:dialog call-id="a1"><d:state event="x"> Confirmed </d:state>
    <d:remote><d:identity display=" Alice ">sip:101@voice.test;user=phone</d:identity></d:remote></d:dialog>
  <d:dialog call-id=""><d:state>confirmed</d:state></d:dialog>
  <wrapper><d:dialog call-id="b2"><d:remote><d:identity>tel:+15550123</d:identity></d:remote></d:dialog></wrapper>
  <d:dialog call-id="c3"><d:state>early</d:state><d:remote><d:identity>@x</d:identity></d:remote></d:dialog>
</d:dialog-info>)"));
  ASSERT_TRUE(dialogs);
  ASSERT_EQ(dialogs->size(), 3);
  const RawDialog& a = dialogs->at(0);
  EXPECT_EQ(a.callId, "a1");
  // The state is trimmed and lower-cased, so " Confirmed " compares equal to the plain word.
  EXPECT_EQ(a.state, "confirmed");
  EXPECT_EQ(a.remoteNumber, "101");
  EXPECT_EQ(a.display, "Alice");
  EXPECT_EQ(dialogs->at(1).callId, "b2");
  // A missing state element gives an empty state and does not drop the dialog.
  EXPECT_EQ(dialogs->at(1).state, "");
  EXPECT_EQ(dialogs->at(1).remoteNumber, "+15550123");
  EXPECT_EQ(dialogs->at(1).display, std::nullopt);
  // The identity "@x" has nothing before the at sign, so there is no number, not an empty one.
  EXPECT_EQ(dialogs->at(2).remoteNumber, std::nullopt);
}

TEST(DialogInfo, RefusesWholeBodiesThatAreBrokenCarryADtdOrAreTooLarge) {
  // The padding alone is as long as the limit, so with the surrounding XML the body exceeds it. It
  // remains well-formed, which leaves its size as the only reason to refuse it.
  const QString tooLarge = body(dialog("a", "confirmed") + QString(kDialogInfoMaxBytes, QLatin1Char(' ')));
  // The first body loses the end of its closing tag. The two with a DOCTYPE are refused for the
  // declaration itself, even where the entity would expand to a valid state.
  for (const QString& text :
       {body(dialog("a", "confirmed")).chopped(5), QStringLiteral("not xml"),
        QStringLiteral(R"(<?xml version="1.0"?><!DOCTYPE d [<!ENTITY x "confirmed">]><dialog-info><dialog call-id="a"><state>&x;</state></dialog></dialog-info>)"),
        QStringLiteral(R"(<?xml version="1.0"?><!DOCTYPE d SYSTEM "file:///etc/passwd"><dialog-info/>)"), tooLarge}) {
    // Shortened because the last body is as long as the size limit.
    SCOPED_TRACE(text.left(80).toStdString());
    EXPECT_EQ(readDialogInfo(text), std::nullopt);
  }
}

class Tracker : public ::testing::Test {
 protected:
  QList<RemoteDeviceCall> update(const QString& dialogs) { return tracker.update(body(dialogs), tests); }

  QSet<QString> ownCalls;
  // Looks up ownCalls each time it is asked, so a test may fill the set after the tracker was
  // built.
  PullableCallsTracker::Tests tests{[this](const QString& id) { return ownCalls.contains(id); },
                                    [](const QString& number) { return number.toUpper() == "NW_201"; }};
  PullableCallsTracker tracker{[] { return QStringLiteral("Call on another device"); }};
};

TEST_F(Tracker, ListsOnlyOtherDevicesConfirmedDialogsWithTheirLabels) {
  ownCalls = {"mine"};
  // The label is the display name, else the number, else the general text: "a" shows Alice, "b"
  // shows 101, and "e", which has no remote, shows the text with no number. "mine" is this
  // device's own call, and "c" and "d" are not confirmed.
  EXPECT_EQ(update(dialog("mine", "confirmed", remote("sip:600@voice.test")) +
                   dialog("a", "confirmed", remote("sip:101@voice.test", "Alice")) +
                   dialog("b", "Confirmed", remote("sip:101@voice.test")) + dialog("c", "early", remote("sip:5@v")) +
                   dialog("d", "terminated", remote("sip:6@v")) + dialog("e", "confirmed")),
            (QList<RemoteDeviceCall>{{"a", "Alice", "101"}, {"b", "101", "101"}, {"e", "Call on another device", std::nullopt}}));
  // A body that cannot be read keeps the list.
  EXPECT_EQ(tracker.update(QStringLiteral("<broken"), tests).size(), 3);
}

TEST_F(Tracker, ACallWhoseDialogChangedKeepsItsLabelOnlyWhenItIsTheOneThatWent) {
  // Fills the list that the next update is compared with; Alice and 101 can only come from here.
  update(dialog("a", "confirmed", remote("sip:101@v", "Alice")) + dialog("b", "confirmed", remote("sip:102@v", "Bo")));
  // The other device transferred "a": its new dialog names the account itself.
  EXPECT_EQ(update(dialog("a2", "confirmed", remote("sip:nw_201@v")) + dialog("b", "confirmed", remote("sip:102@v", "Bo"))),
            (QList<RemoteDeviceCall>{{"a2", "Alice", "101"}, {"b", "Bo", "102"}}));
  // Two went at once: nothing tells which one the new dialog is.
  EXPECT_EQ(update(dialog("x", "confirmed", remote("sip:NW_201@v"))),
            (QList<RemoteDeviceCall>{{"x", "Call on another device", std::nullopt}}));
}

}  // namespace

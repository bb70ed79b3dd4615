// The live transcription sheet over a scripted engine.

#include "call_screen_fixture.h"

#include "presentation/screens/call/call_control_sheets.h"
#include "presentation/screens/call/call_controls.h"
#include "presentation/screens/call/control_button.h"
#include "presentation/screens/call/voice_transcription_sheet.h"
#include "presentation/widgets/elided_label.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace tolvane;
using namespace tolvane::test;

namespace {

CallTranscriptionSegment line(const QString& speaker, const QString& text, bool final = true, int id = 0) {
  return {.text = text, .speaker = speaker, .isFinal = final, .eventId = QString::number(id)};
}

// The view should move when the last line was added or altered, judged from the two lists alone;
// an edit further up or an empty result leaves it where it is.
TEST(TranscriptionStickTest, NewOrChangedNewestLineMovesToTheBottom) {
  const QList<CallTranscriptionSegment> two{line("Agent", "Hello", true, 1), line("Customer", "Hi th", false, 2)};
  QList<CallTranscriptionSegment> extended = two;
  extended[1].text = "Hi there";
  QList<CallTranscriptionSegment> earlierEdit = two;
  earlierEdit[0].text = "Hello!";
  struct Case {
    const char* name;
    QList<CallTranscriptionSegment> before, after;
    bool stick;
  };
  const Case cases[] = {
      {"nothing to show", two, {}, false},
      {"the first line", {}, {two[0]}, true},
      {"a line appended", {two[0]}, two, true},
      {"a delta extends the newest line", two, extended, true},
      {"only an earlier line changed", two, earlierEdit, false},
      {"the same lines again", two, two, false},
  };
  for (const Case& c : cases) EXPECT_EQ(shouldStickToBottom(c.before, c.after), c.stick) << c.name;
}

// Starts each test on an established call 30 seconds old, with the page open; the number and name
// given here come back in the transcription start action and the sheet's label.
struct TranscriptionFlow : CallScreenFixture {
  TranscriptionFlow() {
    engine.ring("+15550100", "Front Desk");
    engine.establish(30);
    open();
  }
  // Looked up at each use, so a sheet that has been closed shows as null.
  VoiceTranscriptionSheet* sheet() const { return window.findChild<VoiceTranscriptionSheet*>(); }
  // Taps the control on the active page rather than calling the sheet function, so the button's
  // wiring is covered too.
  void openSheet() {
    active()->controls()->transcription()->onTap();
    settle();
    ASSERT_TRUE(sheet());
  }
  QScrollBar* bar() const { return sheet()->list()->scrollArea()->verticalScrollBar(); }
};

TEST_F(TranscriptionFlow, ListeningThenBubblesAsDeltasArriveAndReopeningKeepsThem) {
  openSheet();
  EXPECT_TRUE(engine.actions.contains("transcription:start:+15550100"));
  EXPECT_EQ(sheet()->remoteLabel()->text(), "Front Desk");
  // With no segments the scripted engine starts listening, so this body is expected first.
  EXPECT_EQ(sheet()->shownBody(), sheet()->listeningState());
  EXPECT_EQ(sheet()->height(), int(window.height() * VoiceTranscriptionSheet::kHeightShare))
      << "most of the window, never more than its share";

  engine.segments.set({line("Customer", "I need to chan", false, 1)});
  ASSERT_EQ(sheet()->shownBody(), sheet()->list());
  ASSERT_EQ(sheet()->list()->bubbles().size(), 1);
  // The pointer is used again after the next update, so the list must rewrite this bubble in
  // place, not replace it.
  TranscriptionBubble* bubble = sheet()->list()->bubbles()[0];
  EXPECT_EQ(bubble->speakerLabel()->text(), "Customer");
  EXPECT_EQ(bubble->textLabel()->text(), "I need to chan");
  EXPECT_TRUE(bubble->textLabel()->styleSheet().contains("italic")) << "text still being spoken is provisional";
  // The first line keeps its event id and becomes final; the second has a blank speaker, for which
  // "Speaker" is shown.
  engine.segments.set({line("Customer", "I need to change my address.", true, 1), line("  ", "Sure.", true, 2)});
  ASSERT_EQ(sheet()->list()->bubbles().size(), 2);
  EXPECT_EQ(bubble->textLabel()->text(), "I need to change my address.");
  EXPECT_FALSE(bubble->textLabel()->styleSheet().contains("italic"));
  EXPECT_EQ(sheet()->list()->bubbles()[1]->speakerLabel()->text(), "Speaker");

  sheet()->closeButton()->click();
  settle();
  EXPECT_FALSE(sheet());
  // The scripted engine keeps its segments through a stop, which is why the reopened sheet has
  // both bubbles to show.
  EXPECT_EQ(engine.actions.filter("transcription:stop").size(), 1) << "closing stops the session once";
  openSheet();
  EXPECT_EQ(sheet()->shownBody(), sheet()->list());
  EXPECT_EQ(sheet()->list()->bubbles().size(), 2);
}

TEST_F(TranscriptionFlow, WithoutASessionItOffersRefreshAndTheCallsEndClearsTheSession) {
  openSheet();
  // No lines and no listening leaves the waiting body, where refresh is offered.
  engine.listening.set(false);
  EXPECT_EQ(sheet()->shownBody(), sheet()->waitingState());
  sheet()->refreshButton()->click();
  EXPECT_TRUE(engine.actions.contains("transcription:refresh"));
  EXPECT_EQ(sheet()->shownBody(), sheet()->waitingState()) << "a refresh changes nothing until lines arrive";

  // Emptied so that the clear found below must have been recorded after this point.
  engine.actions.clear();
  engine.end();
  settle();
  EXPECT_TRUE(engine.actions.contains("transcription:clear")) << "the end of the call clears the session";
}

TEST_F(TranscriptionFlow, SticksToTheBottomUnlessTheUserScrolledUp) {
  openSheet();
  QList<CallTranscriptionSegment> lines;
  for (int i = 0; i < 30; ++i) lines << line(i % 2 ? "Agent" : "Customer", QString("Line %1 of the call").arg(i), true, i);
  engine.segments.set(lines);
  settle();
  // Without a scroll range, value and maximum would both be 0 and the checks below would prove
  // nothing.
  ASSERT_GT(bar()->maximum(), 0) << "the transcript is longer than the sheet";
  EXPECT_EQ(bar()->value(), bar()->maximum()) << "first shown at the bottom";

  lines << line("Customer", "A new", false, 30);
  engine.segments.set(lines);
  settle();
  EXPECT_EQ(bar()->value(), bar()->maximum()) << "an appended line follows";
  lines.last().text = "A new line, still growing";
  engine.segments.set(lines);
  settle();
  EXPECT_EQ(bar()->value(), bar()->maximum()) << "a delta of the newest line follows";

  // With the view scrolled up, two updates arrive before the layout settles, a grown line and an
  // added one, and neither may move it.
  bar()->setValue(0);
  lines.last().text = "A new line, still growing longer";
  engine.segments.set(lines);
  lines << line("Agent", "Another", true, 31);
  engine.segments.set(lines);
  settle();
  EXPECT_EQ(bar()->value(), 0) << "a reader who scrolled up keeps their place";

  // Returning to the bottom makes the view follow again.
  bar()->setValue(bar()->maximum());
  lines << line("Customer", "Back to the end", true, 32);
  engine.segments.set(lines);
  settle();
  EXPECT_EQ(bar()->value(), bar()->maximum());
}

TEST_F(TranscriptionFlow, TheSheetGoesWithThePagesController) {
  openSheet();
  // The screen is deleted before the controller; the update that comes after both must find no
  // sheet left to show it.
  delete screen;
  screen = nullptr;
  controller.reset();
  engine.segments.set({line("Customer", "Still talking", false, 1)});
  settle();
  EXPECT_FALSE(sheet());
}

TEST_F(TranscriptionFlow, OpensOnlyOnAnEstablishedCall) {
  // The fixture has already established the call, so the state is put back to Ringing; the sheet
  // is then requested directly, past the button.
  engine.state.set(engine.state.value().copyWith({.status = CallStatus::Ringing}));
  showVoiceTranscriptionSheet(*controller);
  settle();
  EXPECT_FALSE(sheet());
  EXPECT_TRUE(engine.actions.filter("transcription:start").isEmpty());
}

}  // namespace

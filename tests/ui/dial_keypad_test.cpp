/*
 * Checks the dial keypad's measurements, taps, long press and pressed look, and the registration
 * status row. The keypad cases build the pad directly with a shrink value and callbacks, then
 * drive its keys with mouse and synthetic events. The status case changes an observable and reads
 * the row straight after, so the row has to follow without an event loop turn.
 */
#include "presentation/widgets/dial_keypad.h"
#include "presentation/widgets/registration_status_widget.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace tolvane;

namespace {

TEST(DialKeypad, KeysAndGapsShrinkWithinTheirBounds) {
  struct Case {
    double shrink, size, digitFont, subtitleFont, gap;
  };
  // Size falls by the full shrink, the digit font by 0.4 of it, the subtitle by 0.1 and the gap by
  // 0.6. Shrink 8 gives 64, 28.8, 9.2 and 27.2. At 40 the gap would be 8 but stops at 20.
  for (const Case& c : {Case{0, 72, 32, 10, 32}, Case{8, 64, 28.8, 9.2, 27.2}, Case{40, 32, 16, 6, 20},
                        Case{60, 12, 8, 4, 20}}) {
    SCOPED_TRACE(c.shrink);
    const DialKeyMetrics metrics = DialKeyMetrics::forShrink(c.shrink);
    EXPECT_DOUBLE_EQ(metrics.size, c.size);
    EXPECT_DOUBLE_EQ(metrics.digitFontSize, c.digitFont);
    EXPECT_DOUBLE_EQ(metrics.subtitleFontSize, c.subtitleFont);
    EXPECT_DOUBLE_EQ(DialKeypad::horizontalGap(c.shrink), c.gap);
  }
  DialKeypad pad({}, {}, 40, 2);
  pad.adjustSize();
  ASSERT_EQ(pad.keys().size(), 12);
  const QList<DialKey*> keys = pad.keys();
  EXPECT_EQ(keys[0]->width(), 32);
  // QRect's right() is x plus width minus 1, so one more is subtracted to get the empty pixels
  // between the keys.
  EXPECT_EQ(keys[1]->x() - keys[0]->geometry().right() - 1, 20) << "gap between neighbours";
}

TEST(DialKeypad, TapsGiveDigitsAndOnlyZeroHasALongPress) {
  QStringList tapped;
  int zeroHolds = 0;
  DialKeypad pad([&](const QString& key) { tapped << key; }, [&] { ++zeroHolds; }, 0, 6);
  pad.show();
  for (const QString digit : {"1", "5", "*", "0", "#"}) QTest::mouseClick(pad.key(digit), Qt::LeftButton);
  EXPECT_EQ(tapped, (QStringList{"1", "5", "*", "0", "#"}));
  EXPECT_TRUE(pad.key("0")->onLongPress);
  for (DialKey* key : pad.keys()) {
    if (key->digit() != "0") {
      EXPECT_FALSE(key->onLongPress) << key->digit().toStdString();
    }
  }

  DialKey* zero = pad.key("0");
  QTest::mousePress(zero, Qt::LeftButton);
  // The hold is reported while the button is still down, so the wait polls for it before the
  // release.
  QTRY_COMPARE(zeroHolds, 1);
  QTest::mouseRelease(zero, Qt::LeftButton);
  EXPECT_EQ(tapped.size(), 5) << "the release after a long press is no tap";
}

TEST(DialKeypad, LeavingAPressedKeyClearsItsPressedLook) {
  DialKeypad pad({}, {}, 0, 6);
  pad.show();
  DialKey* key = pad.key("7");
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(key, &enter);
  QTest::mousePress(key, Qt::LeftButton);
  EXPECT_TRUE(key->isPressed());
  EXPECT_TRUE(key->isHovered());
  // The button is still held when the pointer leaves, so the pressed look must clear without a
  // release.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(key, &leave);
  EXPECT_FALSE(key->isPressed());
  EXPECT_FALSE(key->isHovered());
}

TEST(RegistrationStatusWidget, FollowsTheEngineStateWithASpinnerUntilRegistered) {
  Observable<RegistrationStatus> state{RegistrationStatus::Unregistered};
  RegistrationStatusWidget row(state);
  row.show();
  for (RegistrationStatus status : {RegistrationStatus::Registering, RegistrationStatus::Registered,
                                    RegistrationStatus::Failed, RegistrationStatus::Unregistered}) {
    SCOPED_TRACE(toString(status).toStdString());
    state.set(status);
    EXPECT_EQ(row.status(), status);
    EXPECT_EQ(row.labelText(), label(status));
    // The spinner also shows for Failed and Unregistered, not just while registering.
    EXPECT_EQ(row.showsSpinner(), status != RegistrationStatus::Registered);
  }
  state.set(RegistrationStatus::Failed);
  // Copied before the state changes, as the row's colour follows it.
  const QColor failed = row.color();
  state.set(RegistrationStatus::Registered);
  EXPECT_NE(row.color(), failed);
}

}  // namespace

#pragma once

// What the cases that make and take calls in the real program share: the call screen's colours, its controls
// found by their fill, the ringing screen's Accept, the dialer, and the PBX double calling Avery.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QString>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "signed_in_program.h"

namespace tolvane::test {

class ProgramCalls : public SignedInProgram {
 protected:
  // The answer and call buttons' solid fill.
  static constexpr QRgb kAcceptGreen = 0x34C85A;
  // The hang-up button's solid fill.
  static constexpr QRgb kHangUpRed = 0xFF5D5D;
  // The call controls' fill at rest, as it shows over the call screen's background.
  static constexpr QRgb kControlFill = 0x192838;
  // The dial keys' discs shade downwards from blue to dark blue; this is their upper band, which no other control
  // of the call screen or its keypad sheet comes near.
  static constexpr QRgb kDialKeyTopBand = 0x1B3569;

  explicit ProgramCalls(std::string evidencePrefix) : SignedInProgram(std::move(evidencePrefix)) {}

  // The call controls found by their plain fill, as rows top to bottom, each left to right. Mute (lit by the
  // microphone meter) and Speaker (shown on) are not plain, so Hold and Transfer are the top row's last two.
  static QList<QRect> controlTopRow(QList<QRect> controls) {
    if (controls.isEmpty()) return {};
    std::sort(controls.begin(), controls.end(), [](const QRect& a, const QRect& b) {
      return std::abs(a.center().y() - b.center().y()) > 10 ? a.center().y() < b.center().y() : a.center().x() < b.center().x();
    });
    QList<QRect> top;
    for (const QRect& c : controls)
      if (std::abs(c.center().y() - controls[0].center().y()) <= 10) top << c;
    return top;
  }
  // The PBX double calls Avery as Casey Doe, with its tone as audio; the call's id.
  QString pbxCallsAvery() {
    const int known = static_cast<int>(stage.pbx->calls().size());
    stage.pbx->placeCall({{"to", ProgramStage::kAvery}, {"from", "+15550123"}, {"display", "Casey Doe"}, {"answer", "tone"}});
    return stage.waitPbxCall(known);
  }
  QString bubble() const { return stage.x.visibleWindows(ProgramStage::kBubbleTitle).value(0); }
  // The twelve dial keys on show (the in-call keypad sheet's or the dialer's), rows first (1 2 3 / 4 5 6 / 7 8 9 /
  // * 0 #), once they rest in place.
  QList<QRect> keypadKeys() {
    QList<QRect> keys;
    eventually([&] {
      keys = ProgramStage::heldStill<QList<QRect>>([&] {
        return stage.x.findColourBlocks(mainWindowArea(), kDialKeyTopBand, 8, 20);
      }).value_or(QList<QRect>());
      return keys.size() == 12;
    });
    return keys;
  }
  // The main window below the bubble, which rests over its top right corner while a call is on.
  QRect mainWindowArea() {
    QRect area = stage.x.geometry(stage.mainWindow()).value_or(QRect());
    if (const auto over = stage.x.geometry(bubble()); over && over->intersects(area))
      area.setTop(std::max(area.top(), over->bottom() + 1));
    return area;
  }
  // Where a control of `rgb` shows in the main window.
  std::optional<QPoint> inMainWindow(QRgb rgb) { return stage.x.findColour(mainWindowArea(), rgb); }
  // The largest solid disc of `rgb` inside `area` (a round button), empty when none shows: text and glyphs of
  // the same colour nearby would pull the middle of all its pixels off the button.
  QRect disc(QRect area, QRgb rgb) const {
    QRect largest;
    for (const QRect& block : stage.x.findColourBlocks(area, rgb, 0, 30))
      if (block.width() * block.height() > largest.width() * largest.height()) largest = block;
    return largest;
  }
  // The largest block of `rgb` in the main window once it holds still: the ringing screen and the sheets slide
  // in, and a click aimed from one frame of the slide lands where the button no longer is (in a slow build the
  // program may draw only a few frames of it, far apart).
  std::optional<QPoint> restingInMainWindow(QRgb rgb) {
    const auto still = ProgramStage::heldStill<QRect>([&] { return disc(mainWindowArea(), rgb); }, 1000);
    if (!still || still->isEmpty()) return std::nullopt;
    return still->center();
  }
  // The ringing screen's Accept in the main window.
  std::optional<QPoint> acceptInMainWindow() { return restingInMainWindow(kAcceptGreen); }
  // The call screen's controls in their plain fill, once the top row shows Hold and Transfer; the pointer is
  // moved off them first (a hovered control loses its plain fill).
  QList<QRect> callControls() {
    stage.x.moveTo(mainWindowArea().topLeft() + QPoint(4, 4));
    QList<QRect> controls;
    eventually([&] {
      controls = stage.x.findColourBlocks(mainWindowArea(), kControlFill, 3, 30);
      return controls.size() >= 3 && controlTopRow(controls).size() >= 2;
    });
    return controls;
  }

  // Brings up the dialer (the last of the bottom bar's tabs) with the keyboard on its number field; the area of its
  // green call button, empty when it did not show.
  QRect openDialer() {
    XSession& x = stage.x;
    const QString window = stage.mainWindow();
    x.xdotool({"windowactivate", "--sync", window});
    // The dialer is the last of the four tabs along the bottom bar (a fixed-width bar in the window's middle).
    const auto frame = x.geometry(window);
    if (!frame) return {};
    // The dialer is up once its green call button shows in the lower middle of the window (where the home
    // screen has nothing green); its number field then has the keyboard.
    const QRect callButtonArea(frame->x() + frame->width() / 3, frame->y() + frame->height() / 2, frame->width() / 3,
                               frame->height() / 2 - 100);
    const auto callButton = [&] { return x.findColourBlocks(callButtonArea, kAcceptGreen, 0, 30).value(0); };
    for (int attempt = 0; attempt < 10 && callButton().isEmpty(); ++attempt) {
      x.clickAt(QPoint(frame->center().x() + 210, frame->bottom() - 45));
      waitUntil([&] { return !callButton().isEmpty(); }, 5000);
    }
    // Where the button rests: found in a frame of the dialer's slide, it names a place the slide then leaves, and
    // the rows judged beside it (the backspace's) would cover the keypad's white digits instead.
    return ProgramStage::heldStill<QRect>(callButton).value_or(QRect());
  }
};

}  // namespace tolvane::test

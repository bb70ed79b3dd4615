#pragma once

// A virtual X display (Xvfb on the first free display number) with openbox managing its windows, and the
// X tools a test drives it with, as a user at the keyboard and mouse would.

#include <QProcess>
#include <QImage>
#include <QList>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tolvane::test {

class XSession {
 public:
  explicit XSession(QSize screen = QSize(1280, 1024));
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool ok() const { return ok_; }
  // Which step of the start failed (empty once the session is up).
  const QString& startFailure() const { return startFailure_; }
  const QString& display() const { return display_; }
  // The X server's process, for a test that makes it stop answering for a while.
  qint64 serverProcessId() const { return xvfb_.processId(); }
  // This process's environment with DISPLAY pointing here.
  QProcessEnvironment environment() const;

  // Standard output of a tool run on this display.
  QString run(const QString& program, const QStringList& args) const;
  QString xdotool(const QStringList& args) const { return run(QStringLiteral("xdotool"), args); }
  // Ids of the mapped windows titled exactly `title`.
  QStringList visibleWindows(const QString& title) const;
  // A window's frame-less position and size on the screen, as the window manager placed it.
  std::optional<QRect> geometry(const QString& window) const;
  // The work area the window manager announces (_NET_WORKAREA of the first desktop).
  std::optional<QRect> workArea() const;
  // A left click at a point of the screen.
  void clickAt(QPoint point) const;
  // Moves the pointer without clicking: off a control, so that its hover colour does not hide it.
  void moveTo(QPoint point) const;
  // The keyboard's auto-repeat, set on the server so that a held key repeats at a known pace. The delay is long
  // because typed text is a key press and a release sent one after the other: on a loaded machine the release
  // can come late enough for a shorter delay to repeat the letter ("bbbbblake@...").
  static constexpr int kRepeatDelayMs = 1000;
  static constexpr int kRepeatIntervalMs = 40;
  // Holds `key` down as a hand does, long enough for `repeats` of the server's repeats and then on until `until`
  // holds (a minute at most), and lets it go; whether `until` held.
  bool holdKey(const QString& key, int repeats, const std::function<bool()>& until) const;
  // The whole screen as it shows now, or what the X server holds of one `window` (null when it cannot be read).
  QImage grab(const QString& window = {}) const;
  // The middle of the pixels inside `area` (screen coordinates) that have exactly the colour `hex`
  // (`rgb`, no alpha): where a solid-coloured control is, as a user finds it by its colour.
  std::optional<QPoint> findColour(QRect area, QRgb rgb) const;
  // The areas (screen coordinates) of the solid discs and blocks of `rgb` (within `tolerance` a channel) inside
  // `area` at least `minSide` wide and high, top row first, left to right: a row of alike controls.
  QList<QRect> findColourBlocks(QRect area, QRgb rgb, int tolerance, int minSide) const;
  // A PNG of the whole screen, for a failure's diagnosis.
  void screenshot(const QString& path) const;

 private:
  QProcess xvfb_;
  QProcess openbox_;
  QString display_;
  bool ok_ = false;
  QString startFailure_;
};

}  // namespace tolvane::test

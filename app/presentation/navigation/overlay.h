#pragma once

// The overlay layer of the main window: toasts, sheets, dialogs, the loading indicator and anchored popups
// (the sign-in screen's suggestion list) lie above the navigator, newest on top. Nothing here runs a nested
// event loop: every entry is closed through the handle that opened it, and `closed()` can be awaited.

#include <QColor>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "core/async.h"

class QWidget;

namespace tolvane {

enum class OverlayPlacement {
  Fill,       // the content covers the whole window
  Centre,     // centred at its size hint
  TopCentre,  // across the top, centred, at most `maxWidth` wide, as high as its content
  Bottom,     // a bottom sheet: full width (at most `maxWidth`), at the bottom
  Anchored,   // under `anchor`, as wide as it (at least `minWidth`), `anchorOffset` below its lower left
              // corner, moved left as far as needed to stay inside the window
};

struct OverlayOptions {
  OverlayPlacement placement = OverlayPlacement::Centre;
  // A modal entry lies on a barrier that takes every click outside its content.
  bool modal = false;
  QColor barrierColor = QColor(0, 0, 0, 0);
  bool dismissOnBarrierTap = false;
  QString barrierLabel;
  // Blurs the pages behind while the entry is open.
  bool blurBehind = false;
  int maxWidth = 0;
  QMargins margins;
  QPointer<QWidget> anchor;
  QPoint anchorOffset;
  int minWidth = 0;
  // Called when the mouse is pressed anywhere outside the content (non-modal entries).
  std::function<void()> onOutsideTap;
  // Stays when a page closes every sheet, dialog and menu over it (`closeAllButKept`): toasts.
  bool keptOverPages = false;
};

class Overlay;

class OverlayHandle {
 public:
  OverlayHandle() = default;
  // Closes the entry with `result` (idempotent); its `closed()` completion finishes with it.
  void close(const QVariant& result = {}) const;
  bool isOpen() const;
  Completion closed() const;
  QWidget* content() const;
  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend class Overlay;
  struct State;
  std::shared_ptr<State> state_;
};

class Overlay : public QObject {
  Q_OBJECT
 public:
  // Entries are children of `host`; `behind` is what a blurring entry blurs (the navigator's view).
  Overlay(QWidget* host, QWidget* behind, QObject* parent = nullptr);
  ~Overlay() override;

  static Overlay* main();
  static void setMain(Overlay* overlay);
  // The widget the entries lie over.
  QWidget* host() const { return host_; }

  // Takes ownership of `content`.
  OverlayHandle insert(QWidget* content, const OverlayOptions& options);
  // A modal dialog in the centre of the window.
  OverlayHandle showDialog(QWidget* content, bool dismissible = false);
  // A modal bottom sheet; a tap on the barrier closes it.
  OverlayHandle showSheet(QWidget* content);

  int openCount() const;
  // Closes every open entry except those kept over pages, newest first, each with no result: a page that
  // ends by itself takes its sheets, dialogs and menus with it.
  void closeAllButKept();
  // Re-places every entry (after a size change of the content that Qt does not report).
  void relayout();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class OverlayHandle;
  void place(const std::shared_ptr<OverlayHandle::State>& entry);
  void closeEntry(const std::shared_ptr<OverlayHandle::State>& entry, const QVariant& result);
  void updateBlur();

  QPointer<QWidget> host_;
  QPointer<QWidget> behind_;
  QList<std::shared_ptr<OverlayHandle::State>> entries_;
};

}  // namespace tolvane

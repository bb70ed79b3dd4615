#pragma once

// The main window's side of the call bubble: decides from the derived snapshot whether the bubble shows,
// finds or creates its window, feeds it snapshots while a call lasts (only real changes cross over), hides
// it when nothing is left to show, closes it at quit and carries out what the user does in it.

#include "core/observable.h"
#include "presentation/screens/call/call_engine.h"
#include "services/desktop_call_bubble/call_bubble_snapshot.h"
#include "services/desktop_call_bubble/second_windows.h"
#include "services/desktop_call_bubble/window_channels.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace tolvane {

enum class CallBubbleSheet { DtmfKeypad, TransferType, VoiceTranscription };

// What the host needs of the main window.
struct CallBubbleMainWindow {
  std::function<void()> showAndFocus;
  // Holds back operating-system toasts while the bubble shows.
  std::function<void(bool)> setBubbleActive;
  // Opens the sheet over the main window's current screen once it has drawn its next frame.
  std::function<void(CallBubbleSheet)> openSheetAfterNextFrame;
};

class DesktopCallBubbleHost : public QObject {
  Q_OBJECT
 public:
  DesktopCallBubbleHost(CallEngine& engine, const Observable<int>& networkBars, SecondWindows& windows,
                        CallBubbleMainWindow mainWindow, WindowChannels& channels = WindowChannels::instance(),
                        QObject* parent = nullptr);
  ~DesktopCallBubbleHost() override;

  // The program's host, once installed (none in a process without a call bubble).
  static DesktopCallBubbleHost* instance();
  static void install(DesktopCallBubbleHost* host);

  QCoro::Task<> syncWithCallManager();
  QCoro::Task<> hide();
  // The first step of quitting.
  QCoro::Task<> close();
  QCoro::Task<> ensureActionsHandler();

  CallBubbleSnapshot snapshot() const;
  CallEngine& engine() const { return engine_; }
  bool isShown() const { return shown_; }
  std::optional<SecondWindowHandle> window() const { return window_; }

 private:
  QCoro::Task<> ensureWindowVisible();
  void ensureStateWorker();
  void disposeStateWorker();
  QCoro::Task<> pushState(bool force = false);
  QCoro::Task<> blurBubble();
  QCoro::Task<QVariant> onAction(QString action);
  QCoro::Task<> openMainThenSheet(CallBubbleSheet sheet);
  void setActive(bool active);

  CallEngine& engine_;
  const Observable<int>& networkBars_;
  SecondWindows& windows_;
  CallBubbleMainWindow mainWindow_;
  WindowChannels& channels_;

  std::optional<SecondWindowHandle> window_;
  QObject* stateWorker_ = nullptr;
  bool actionsHandlerInstalled_ = false;
  bool ensuringWindow_ = false;
  bool shown_ = false;
  std::optional<QString> lastPushed_;
};

}  // namespace tolvane

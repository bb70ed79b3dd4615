#pragma once

// What the host hands to the application's one entry point.

#include "host/api/method_channel.h"

#include <QStringList>

#include <functional>

class QWidget;

namespace tolvane::host {

inline constexpr char kDockBadgeChannel[] = "com.tolvane.app/dock_badge";
inline constexpr char kAudioDevicesChannel[] = "com.tolvane.app/audio_devices";
inline constexpr char kEntryPointSymbol[] = "tolvane_app_main";

struct HostContext {
  // The command-line arguments after the program name.
  QStringList arguments;
  // The top-level window, still hidden; the application puts its root view inside.
  QWidget* window = nullptr;
  MethodChannel* dockBadge = nullptr;
  MethodChannel* audioDevices = nullptr;
  // The application calls this once its root view has drawn its first frame; the host then shows the window.
  std::function<void()> firstFrameDrawn;
};

// The entry point: returns 0 when the application started, non-zero when it could not.
using AppEntryPoint = int (*)(HostContext* context);

}  // namespace tolvane::host

#pragma once

// An engine embedding for the host's tests: its view is a plain child window that "draws" a frame when a
// redraw is asked for (a posted message, so the frame comes later, as a real engine's does). What the host
// calls is kept as a list of events, and written to a file when one is given.

#include "host/win32/engine_embedding.h"

#include <string>
#include <vector>

namespace tolvane::win32_test {

class TestEngineEmbedding : public host::win32::EngineEmbedding {
 public:
  // `traceFile`: where each event is appended as a line as it happens (empty: nowhere).
  explicit TestEngineEmbedding(std::wstring traceFile = {});

  // False: the next views have an engine but no view.
  bool viewsCanStart = true;
  std::vector<std::string> events;
  HWND channelWindow = nullptr;
  std::vector<MSG> playbackReports;
  // The messages a view answers itself, and with what.
  UINT viewHandles = 0;
  LRESULT viewResult = 0;

  void resyncOutputStreams() override { record("output streams resynchronised"); }
  std::unique_ptr<host::win32::EngineView> createView(int width, int height,
                                                      const host::win32::EngineProject& project) override;
  void registerPlugins(host::win32::EngineView& view) override;
  void registerHostChannels(host::win32::EngineView& view, HWND window) override;
  void releaseAudioDevicesChannel() override;
  void notifyPlaybackFinished(const MSG& message) override;
  void setWindowCreatedCallback(std::function<void(host::win32::EngineView&)> created) override;

  // What the second-window plug-in would do for a window it opened.
  void openSecondWindow(host::win32::EngineView& view) { windowCreated_(view); }
  void record(std::string event);

 private:
  std::wstring traceFile_;
  std::function<void(host::win32::EngineView&)> windowCreated_;
};

// "visible" or "hidden".
std::string visibility(HWND window);

}  // namespace tolvane::win32_test

#pragma once

// An engine embedding for the host's tests: its view is a plain child window that "draws" a frame when a
// redraw is asked for (a posted message, so the frame comes later, as a real engine's does). What the host
// calls is kept as a list of events, and written to a file when one is given.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/win32/engine_embedding.h"

namespace tolvane::win32_test {

struct ChannelInvocation {
  std::string channel;
  std::string method;
  host::win32::ChannelValue arguments;
};

// The channels open on one test engine: the application's side calls them and sees what the host invokes.
// Handlers answer on the calling thread, as the host's do, so a call's reply is there when it returns.
class TestChannels {
 public:
  // The reply to `method` on `channel`; "not implemented" when no handler is set there, as an engine answers.
  host::win32::MethodReply call(const std::string& channel, const std::string& method,
                                const host::win32::ChannelValue& arguments = {});
  bool open(const std::string& channel) const { return handlers.count(channel) != 0; }

  std::vector<ChannelInvocation> invocations;
  // Per channel name: the handler and the channel object that set it.
  std::map<std::string, std::pair<const void*, host::win32::MethodCallHandler>> handlers;
  // Where the engine's events go; cleared when the embedding goes (channels may outlive it).
  std::function<void(std::string)> record;
};

class TestEngineEmbedding : public host::win32::EngineEmbedding {
 public:
  // `traceFile`: where each event is appended as a line as it happens (empty: nowhere).
  explicit TestEngineEmbedding(std::wstring traceFile = {});
  ~TestEngineEmbedding() override;

  // False: the next views have an engine but no view.
  bool viewsCanStart = true;
  std::vector<std::string> events;
  // The channels of every engine made, in order; the first is the main window's.
  std::vector<std::shared_ptr<TestChannels>> engines;
  // Runs once, right after the first frame of the first view, on the window's thread.
  std::function<void()> afterFirstFrame;
  // The messages a view answers itself, and with what.
  UINT viewHandles = 0;
  LRESULT viewResult = 0;

  void resyncOutputStreams() override { record("output streams resynchronised"); }
  std::unique_ptr<host::win32::EngineView> createView(int width, int height,
                                                      const host::win32::EngineProject& project) override;
  void registerPlugins(host::win32::EngineView& view) override;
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

/*
 * Stands in for the engine: it creates views and channels that behave enough like real ones for
 * the host to run, and records what happens in order. TestEngineEmbedding makes each TestView
 * together with a TestChannels object, which the view's messenger and its channels share. Events
 * go to a list in memory and, if a path was given, to a trace file that another process can read.
 * Frames are drawn by a posted message, so they need a running message loop. The embedding has to
 * outlive its views, which refer back to it.
 */
#include "test_engine_embedding.h"

#include <objbase.h>

#include <cstdio>
#include <utility>

#include "host/win32/host_startup.h"

namespace tolvane::win32_test {
namespace {

using host::win32::EngineView;

constexpr UINT kDrawFrame = WM_APP + 1;
constexpr wchar_t kViewClass[] = L"TolvaneTestEngineView";

// A thread without COM gives "none". Both kinds of single-threaded apartment count as "sta", and
// whatever else is reported reads as "mta".
std::string apartment() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return "none";
  return type == APTTYPE_MAINSTA || type == APTTYPE_STA ? "sta" : "mta";
}

class TestChannel : public host::win32::HostChannel {
 public:
  TestChannel(std::shared_ptr<TestChannels> channels, std::string name)
      : channels_(std::move(channels)), name_(std::move(name)) {
    if (channels_->record) channels_->record("channel " + name_);
  }
  ~TestChannel() override {
    const auto found = channels_->handlers.find(name_);
    // Another channel may have set its own handler under the same name in the meantime; comparing
    // the owner keeps this destructor from removing it.
    if (found != channels_->handlers.end() && found->second.first == this) channels_->handlers.erase(found);
    if (channels_->record) channels_->record("channel " + name_ + " closed");
  }
  void setMethodCallHandler(host::win32::MethodCallHandler handler) override {
    // An empty handler removes the entry, so TestChannels::call then finds nothing for the name
    // and returns a default reply.
    if (handler) {
      channels_->handlers[name_] = {this, std::move(handler)};
    } else {
      channels_->handlers.erase(name_);
    }
  }
  void invokeMethod(const std::string& method, const host::win32::ChannelValue& arguments) override {
    channels_->invocations.push_back({name_, method, arguments});
    if (channels_->record) channels_->record("invoked " + name_ + " " + method);
  }

 private:
  std::shared_ptr<TestChannels> channels_;
  std::string name_;
};

class TestMessenger : public host::win32::EngineMessenger {
 public:
  explicit TestMessenger(std::shared_ptr<TestChannels> channels) : channels_(std::move(channels)) {}
  std::unique_ptr<host::win32::HostChannel> createChannel(const std::string& name) override {
    return std::make_unique<TestChannel>(channels_, name);
  }

 private:
  std::shared_ptr<TestChannels> channels_;
};

class TestView : public EngineView {
 public:
  TestView(TestEngineEmbedding& embedding, int width, int height, bool withView, std::shared_ptr<TestChannels> channels)
      : embedding_(embedding), messenger_(std::move(channels)) {
    // A window class can be registered only once per process, so the static runs this for the
    // first view and later views reuse its result.
    static const bool registered = [] {
      WNDCLASSEXW viewClass{};
      viewClass.cbSize = sizeof(viewClass);
      viewClass.lpfnWndProc = &TestView::windowProc;
      viewClass.hInstance = GetModuleHandleW(nullptr);
      viewClass.lpszClassName = kViewClass;
      return RegisterClassExW(&viewClass) != 0;
    }();
    // Without a window the view still exists, but running() is false; this is how a failed engine
    // start is played.
    if (registered && withView) {
      window_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
      // Set only after creation, so messages sent during CreateWindowExW find no view and go to
      // DefWindowProcW.
      SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
  }
  ~TestView() override {
    embedding_.record("view destroyed");
    if (window_ != nullptr) DestroyWindow(window_);
  }

  bool running() const override { return window_ != nullptr; }
  HWND nativeWindow() const override { return window_; }
  std::optional<LRESULT> handleTopLevelMessage(HWND, UINT message, WPARAM, LPARAM) override {
    // A viewHandles of 0 claims nothing; without that test, message 0 would be taken as handled.
    if (embedding_.viewHandles != 0 && message == embedding_.viewHandles) return embedding_.viewResult;
    return std::nullopt;
  }
  // There is one slot: a new callback replaces one that has not run yet.
  void onNextFrame(std::function<void()> callback) override { nextFrame_ = std::move(callback); }
  void forceRedraw() override { PostMessageW(window_, kDrawFrame, 0, 0); }
  void reloadSystemFonts() override { embedding_.record("fonts reloaded"); }
  host::win32::EngineMessenger& messenger() override { return messenger_; }

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<TestView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == kDrawFrame) {
      // Visibility is recorded on both sides of the callback, so the trace shows whether the
      // callback made the window visible. The root window is looked up each time, as the view's
      // parent can change.
      self->embedding_.record("frame, window " + visibility(GetAncestor(window, GA_ROOT)));
      // The slot is emptied before the call, so the callback runs once and may set the next one
      // itself.
      if (auto callback = std::exchange(self->nextFrame_, nullptr)) callback();
      self->embedding_.record("after frame, window " + visibility(GetAncestor(window, GA_ROOT)));
      if (auto script = std::exchange(self->embedding_.afterFirstFrame, nullptr)) script();
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  TestEngineEmbedding& embedding_;
  TestMessenger messenger_;
  HWND window_ = nullptr;
  std::function<void()> nextFrame_;
};

}  // namespace

host::win32::MethodReply TestChannels::call(const std::string& channel, const std::string& method,
                                            const host::win32::ChannelValue& arguments) {
  const auto found = handlers.find(channel);
  if (found == handlers.end()) return {};
  std::optional<host::win32::MethodReply> reply;
  int answers = 0;
  // A copy: the handler may replace itself.
  auto handler = found->second.second;
  // The answer is written to local variables, so the handler has to answer before it returns. If
  // it answers twice, the last reply counts, and any number other than one is recorded.
  handler(method, arguments, host::win32::MethodResult([&](host::win32::MethodReply answer) {
            ++answers;
            reply = std::move(answer);
          }));
  if (answers != 1 && record)
    record("call " + channel + " " + method + " answered " + std::to_string(answers) + " times");
  return reply.value_or(host::win32::MethodReply{});
}

std::string visibility(HWND window) {
  return IsWindowVisible(window) ? "visible" : "hidden";
}

TestEngineEmbedding::TestEngineEmbedding(std::wstring traceFile) : traceFile_(std::move(traceFile)) {}

TestEngineEmbedding::~TestEngineEmbedding() {
  // Channels share these objects and can outlive the embedding. Their record function captures
  // this embedding, so it is cleared here, and a channel closed later records nothing.
  for (const auto& channels : engines) channels->record = nullptr;
}

void TestEngineEmbedding::record(std::string event) {
  if (!traceFile_.empty()) {
    // Opened and closed for each event, so a line is in the file as soon as it is recorded and a
    // reader in another process can follow along.
    if (FILE* file = _wfopen(traceFile_.c_str(), L"a")) {
      std::fprintf(file, "%s\n", event.c_str());
      std::fclose(file);
    }
  }
  events.push_back(std::move(event));
}

std::unique_ptr<EngineView> TestEngineEmbedding::createView(int width, int height,
                                                            const host::win32::EngineProject& project) {
  std::string event = "create view " + std::to_string(width) + "x" + std::to_string(height) + " com " + apartment() +
                      " assets " + host::win32::wideToUtf8(project.assetsPath.c_str()) + " args";
  for (const std::string& argument : project.entryPointArguments) event += " [" + argument + "]";
  record(std::move(event));
  auto channels = std::make_shared<TestChannels>();
  channels->record = [this](std::string event) { record(std::move(event)); };
  // The embedding keeps its own share, so handlers and invocations can still be reached after the
  // pointer is moved into the view and after the view is gone.
  engines.push_back(channels);
  return std::make_unique<TestView>(*this, width, height, viewsCanStart, std::move(channels));
}

void TestEngineEmbedding::registerPlugins(EngineView&) {
  record("plugins");
}

// The callback is only stored here; creating a view does not call it.
void TestEngineEmbedding::setWindowCreatedCallback(std::function<void(EngineView&)> created) {
  windowCreated_ = std::move(created);
}

}  // namespace tolvane::win32_test

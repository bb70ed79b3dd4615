#include "test_engine_embedding.h"

#include "host/win32/host_startup.h"

#include <objbase.h>

#include <cstdio>
#include <utility>

namespace tolvane::win32_test {
namespace {

using host::win32::EngineView;

constexpr UINT kDrawFrame = WM_APP + 1;
constexpr wchar_t kViewClass[] = L"TolvaneTestEngineView";

std::string apartment() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return "none";
  return type == APTTYPE_MAINSTA || type == APTTYPE_STA ? "sta" : "mta";
}

class TestView : public EngineView {
 public:
  TestView(TestEngineEmbedding& embedding, int width, int height, bool withView) : embedding_(embedding) {
    static const bool registered = [] {
      WNDCLASSEXW viewClass{};
      viewClass.cbSize = sizeof(viewClass);
      viewClass.lpfnWndProc = &TestView::windowProc;
      viewClass.hInstance = GetModuleHandleW(nullptr);
      viewClass.lpszClassName = kViewClass;
      return RegisterClassExW(&viewClass) != 0;
    }();
    if (registered && withView) {
      window_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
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
    if (embedding_.viewHandles != 0 && message == embedding_.viewHandles) return embedding_.viewResult;
    return std::nullopt;
  }
  void onNextFrame(std::function<void()> callback) override { nextFrame_ = std::move(callback); }
  void forceRedraw() override { PostMessageW(window_, kDrawFrame, 0, 0); }
  void reloadSystemFonts() override { embedding_.record("fonts reloaded"); }

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<TestView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == kDrawFrame) {
      self->embedding_.record("frame, window " + visibility(GetAncestor(window, GA_ROOT)));
      if (auto callback = std::exchange(self->nextFrame_, nullptr)) callback();
      self->embedding_.record("after frame, window " + visibility(GetAncestor(window, GA_ROOT)));
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  TestEngineEmbedding& embedding_;
  HWND window_ = nullptr;
  std::function<void()> nextFrame_;
};

}  // namespace

std::string visibility(HWND window) { return IsWindowVisible(window) ? "visible" : "hidden"; }

TestEngineEmbedding::TestEngineEmbedding(std::wstring traceFile) : traceFile_(std::move(traceFile)) {}

void TestEngineEmbedding::record(std::string event) {
  if (!traceFile_.empty()) {
    if (FILE* file = _wfopen(traceFile_.c_str(), L"a")) {
      std::fprintf(file, "%s\n", event.c_str());
      std::fclose(file);
    }
  }
  events.push_back(std::move(event));
}

std::unique_ptr<EngineView> TestEngineEmbedding::createView(int width, int height,
                                                            const host::win32::EngineProject& project) {
  std::string event = "create view " + std::to_string(width) + "x" + std::to_string(height) + " com " +
                      apartment() + " assets " + host::win32::wideToUtf8(project.assetsPath.c_str()) + " args";
  for (const std::string& argument : project.entryPointArguments) event += " [" + argument + "]";
  record(std::move(event));
  return std::make_unique<TestView>(*this, width, height, viewsCanStart);
}

void TestEngineEmbedding::registerPlugins(EngineView&) { record("plugins"); }

void TestEngineEmbedding::registerHostChannels(EngineView&, HWND window) {
  channelWindow = window;
  record("channels");
}

void TestEngineEmbedding::releaseAudioDevicesChannel() { record("audio channel released"); }

void TestEngineEmbedding::notifyPlaybackFinished(const MSG& message) { playbackReports.push_back(message); }

void TestEngineEmbedding::setWindowCreatedCallback(std::function<void(EngineView&)> created) {
  windowCreated_ = std::move(created);
}

}  // namespace tolvane::win32_test

#pragma once

// The host's side of a named channel on an engine's messenger, Qt-free: the values the standard method
// codec carries, one answer per call, and calls from the host into the application. The engine embedding
// turns these into its own codec and messenger calls; nothing here knows that library.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tolvane::host::win32 {

struct ChannelValue;
using ChannelList = std::vector<ChannelValue>;
// Keys keep the order they were added in; a map is small (a call's arguments, one device).
using ChannelMap = std::vector<std::pair<ChannelValue, ChannelValue>>;

// Null, boolean, 32- and 64-bit integers, double, UTF-8 text, list or map.
struct ChannelValue
    : std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, ChannelList, ChannelMap> {
  using variant::variant;
  ChannelValue(const char* text) : variant(std::string(text)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
  template <typename T>
  const T* as() const {
    return std::get_if<T>(this);
  }
  // The value under the text key `key` of a map; null for a missing key or when this is no map.
  const ChannelValue* find(std::string_view key) const;
};

bool operator==(const ChannelValue& a, const ChannelValue& b);

struct MethodReply {
  enum class Kind { Success, Error, NotImplemented };
  Kind kind = Kind::NotImplemented;
  ChannelValue value;  // Success
  std::string errorCode;
  std::string errorMessage;
  ChannelValue errorDetails;
};

// The answer to one call. Only the first answer goes out; a result dropped unanswered answers "not
// implemented", so the application never waits on a call the host forgot.
class MethodResult {
 public:
  explicit MethodResult(std::function<void(MethodReply)> send) : send_(std::move(send)) {}
  ~MethodResult() { notImplemented(); }
  MethodResult(MethodResult&& other) noexcept : send_(std::exchange(other.send_, nullptr)) {}
  MethodResult& operator=(MethodResult&&) = delete;
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void success(ChannelValue value = {});
  void error(std::string code, std::string message = {}, ChannelValue details = {});
  void notImplemented();

 private:
  void answer(MethodReply reply);
  std::function<void(MethodReply)> send_;
};

using MethodCallHandler =
    std::function<void(const std::string& method, const ChannelValue& arguments, MethodResult result)>;

// One channel of an engine, on the thread of the engine's platform side (the window's thread). Destroying it
// removes its handler. A channel may outlive its engine (the badge channel lives as long as the process):
// destroying it then touches nothing of the engine.
class HostChannel {
 public:
  virtual ~HostChannel() = default;
  // Every call on the channel reaches `handler`; without one the engine answers "not implemented".
  virtual void setMethodCallHandler(MethodCallHandler handler) = 0;
  // Calls `method` in the application, expecting no answer.
  virtual void invokeMethod(const std::string& method, const ChannelValue& arguments) = 0;
};

// An engine's messenger: where the host opens its channels by name, with the standard method codec.
class EngineMessenger {
 public:
  virtual ~EngineMessenger() = default;
  virtual std::unique_ptr<HostChannel> createChannel(const std::string& name) = 0;
};

inline constexpr char kDockBadgeChannelName[] = "com.tolvane.app/dock_badge";
inline constexpr char kAudioDevicesChannelName[] = "com.tolvane.app/audio_devices";

}  // namespace tolvane::host::win32

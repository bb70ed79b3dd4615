/*
 * Turns badge calls into operations on a badge kept in one process-wide holder. The arguments are
 * reduced to a single count, and both known methods answer success even when there is no window.
 * Registering drops the old holder, builds a new one, installs its handler and then stores it
 * where shownBadgeIcon looks.
 */
#include "host/win32/badge_channel_win32.h"

#include <optional>

namespace tolvane::host::win32 {
namespace {

// Integers may arrive in either width, so both are tried; a double, boolean or text gives nothing.
std::optional<std::int64_t> integerOf(const ChannelValue* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* small = value->as<std::int32_t>()) return *small;
  if (const auto* large = value->as<std::int64_t>()) return *large;
  return std::nullopt;
}

struct BadgeChannelHolder {
  // Declared first because the badge is built from it; destruction runs in reverse, so the channel
  // goes first and the overlay last.
  std::unique_ptr<TaskbarOverlay> overlay;
  TaskbarBadge badge;
  std::unique_ptr<HostChannel> channel;

  explicit BadgeChannelHolder(std::unique_ptr<TaskbarOverlay> taskbar) : overlay(std::move(taskbar)), badge(*overlay) {}
};

// Lives until the process ends: the badge belongs to the taskbar button, not to the engine.
std::unique_ptr<BadgeChannelHolder>& badgeHolder() {
  static std::unique_ptr<BadgeChannelHolder> holder;
  return holder;
}

void handleBadgeCall(HWND window, TaskbarBadge& badge, const std::string& method, const ChannelValue& arguments,
                     MethodResult result) {
  if (method == "setBadge") {
    // Without a window there is no button to draw on.
    if (window != nullptr) badge.show(readBadgeCount(arguments));
  } else if (method == "clearBadge") {
    if (window != nullptr) badge.clear();
  } else {
    result.notImplemented();
    return;
  }
  result.success();
}

}  // namespace

std::int64_t readBadgeCount(const ChannelValue& arguments) {
  // A map is decided by its entry alone: {"count": 7} gives 7, {"count": "7"} gives 0.
  if (arguments.as<ChannelMap>() != nullptr) return integerOf(arguments.find("count")).value_or(0);
  return integerOf(&arguments).value_or(0);
}

void registerBadgeChannel(EngineMessenger& messenger, HWND window, std::unique_ptr<TaskbarOverlay> overlay) {
  if (overlay == nullptr) overlay = std::make_unique<ShellTaskbarOverlay>(window);
  // The channel held before goes first, so two never answer the same name.
  badgeHolder().reset();
  auto holder = std::make_unique<BadgeChannelHolder>(std::move(overlay));
  holder->channel = messenger.createChannel(kDockBadgeChannelName);
  // The captured badge reference stays valid after the move below, since only the pointer moves
  // and the holder keeps its address.
  holder->channel->setMethodCallHandler(
      [window, &badge = holder->badge](const std::string& method, const ChannelValue& arguments, MethodResult result) {
        handleBadgeCall(window, badge, method, arguments, std::move(result));
      });
  badgeHolder() = std::move(holder);
}

HICON shownBadgeIcon() {
  const auto& holder = badgeHolder();
  return holder != nullptr ? holder->badge.icon() : nullptr;
}

}  // namespace tolvane::host::win32

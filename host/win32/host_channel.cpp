/*
 * Finds map entries by text key, compares channel values and delivers the answer to a call. The
 * three kinds of answer all go through one function that gives up its callback on first use.
 */
#include "host/win32/host_channel.h"

namespace tolvane::host::win32 {

const ChannelValue* ChannelValue::find(std::string_view key) const {
  const auto* map = as<ChannelMap>();
  if (map == nullptr) return nullptr;
  for (const auto& [entryKey, value] : *map) {
    // Keys of other types are skipped, and the first of duplicate keys wins.
    if (const auto* text = entryKey.as<std::string>(); text != nullptr && *text == key) return &value;
  }
  return nullptr;
}

bool operator==(const ChannelValue& a, const ChannelValue& b) {
  using Base = ChannelValue::variant;
  // Without the cast to the base, this operator would call itself endlessly.
  return static_cast<const Base&>(a) == static_cast<const Base&>(b);
}

void MethodResult::success(ChannelValue value) {
  MethodReply reply;
  reply.kind = MethodReply::Kind::Success;
  reply.value = std::move(value);
  answer(std::move(reply));
}

void MethodResult::error(std::string code, std::string message, ChannelValue details) {
  MethodReply reply;
  reply.kind = MethodReply::Kind::Error;
  reply.errorCode = std::move(code);
  reply.errorMessage = std::move(message);
  reply.errorDetails = std::move(details);
  answer(std::move(reply));
}

void MethodResult::notImplemented() {
  answer(MethodReply{});
}

void MethodResult::answer(MethodReply reply) {
  // Emptied before the call, so a later answer, including the destructor's, does nothing.
  if (auto send = std::exchange(send_, nullptr)) send(std::move(reply));
}

}  // namespace tolvane::host::win32

#pragma once

// A named channel between the application and the host program, the same shape on both sides of the
// library boundary: the application invokes methods on it, the host's handler answers each call exactly
// once (success with a value, error, or not implemented), and the host can call back into the application
// (for example "playbackFinished"). Only this header crosses the boundary; it has no Qt meta-objects, so
// the host and app.so never share one.

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace tolvane::host {

struct MethodReply {
  enum class Kind { Success, Error, NotImplemented };
  Kind kind = Kind::NotImplemented;
  QVariant value;      // Success
  QString errorCode;   // Error
  QString errorMessage;
  QVariant errorDetails;

  static MethodReply success(QVariant value = {}) { return {Kind::Success, std::move(value), {}, {}, {}}; }
  static MethodReply error(QString code, QString message = {}, QVariant details = {}) {
    return {Kind::Error, {}, std::move(code), std::move(message), std::move(details)};
  }
  static MethodReply notImplemented() { return {}; }
};

// What went wrong, or nothing when the reply is a success.
inline std::optional<QString> failureOf(const MethodReply& reply) {
  switch (reply.kind) {
    case MethodReply::Kind::Success:
      return std::nullopt;
    case MethodReply::Kind::NotImplemented:
      return QStringLiteral("not implemented");
    case MethodReply::Kind::Error:
      break;
  }
  return reply.errorMessage.isEmpty() ? reply.errorCode : reply.errorCode + QStringLiteral(": ") + reply.errorMessage;
}

using ReplyCallback = std::function<void(const MethodReply&)>;
using CallbackHandler = std::function<void(const QString& method, const QVariant& arguments)>;

class MethodChannel {
 public:
  virtual ~MethodChannel() = default;
  virtual QString name() const = 0;
  // Calls `method` on the host. `onReply` (may be empty) runs exactly once, on the Qt thread.
  virtual void invokeMethod(const QString& method, const QVariant& arguments, ReplyCallback onReply = {}) = 0;
  // Where the host's calls into the application arrive; replaces the previous handler, empty removes it.
  virtual void setCallbackHandler(CallbackHandler handler) = 0;
};

}  // namespace tolvane::host

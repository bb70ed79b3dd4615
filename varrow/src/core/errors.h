#pragma once

// The stack's error kinds. They signal misuse (a wrong state, a bad argument, a bad configuration); outcomes
// of the protocol never travel as errors but as events.

#include <QString>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <string>

namespace varrow {

class ErrorImpl : public std::exception {
 public:
  ErrorImpl(QString code, QString message)
      : code_(std::move(code)), message_(std::move(message)), what_(message_.toStdString()) {}
  const QString& code() const { return code_; }
  const QString& message() const { return message_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString code_;
  QString message_;
  std::string what_;
};

class ConfigurationError : public ErrorImpl {
 public:
  // Without a value the parameter is missing; with one the value is invalid.
  explicit ConfigurationError(const QString& parameter, const std::optional<nlohmann::json>& value = std::nullopt);
};

class InvalidStateError : public ErrorImpl {
 public:
  explicit InvalidStateError(QString message) : ErrorImpl(QStringLiteral("INVALID_STATE_ERROR"), std::move(message)) {}
};

class NotReadyError : public ErrorImpl {
 public:
  explicit NotReadyError(QString message) : ErrorImpl(QStringLiteral("NOT_READY_ERROR"), std::move(message)) {}
};

class NotSupportedError : public ErrorImpl {
 public:
  explicit NotSupportedError(QString message)
      : ErrorImpl(QStringLiteral("NOT_SUPPORTED_ERROR"), std::move(message)) {}
};

// Invalid arguments: an assertion-class error that carries only a message.
class TypeError : public std::exception {
 public:
  explicit TypeError(QString message) : message_(std::move(message)), what_(message_.toStdString()) {}
  const QString& message() const { return message_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString message_;
  std::string what_;
};

}  // namespace varrow

#pragma once

#include <QString>

#include <exception>
#include <string>

namespace tolvane {

// The one error of the data layer: the REST client, the stores and the feature services raise it, the
// screens show `message` as an error toast. Creating one writes the message to the log.
class DataException : public std::exception {
 public:
  explicit DataException(QString message, int code = -1);

  int code() const { return code_; }
  const QString& message() const { return message_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int code_;
  QString message_;
  std::string what_;
};

}  // namespace tolvane

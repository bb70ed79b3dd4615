#pragma once

// The far end in the middle of the in-call screen: a round avatar, the name, the number, the status line and
// the caller-id line the call goes out on.

#include <QWidget>

#include <optional>

class QLabel;

namespace tolvane {

struct CallerInfoSizes {
  int avatar = 100;
  int nameFont = 28;
  int avatarGap = 24;
  bool operator==(const CallerInfoSizes&) const = default;
};

class CallerInfo : public QWidget {
  Q_OBJECT
 public:
  explicit CallerInfo(CallerInfoSizes sizes, QWidget* parent = nullptr);

  void setContent(const QString& name, const std::optional<QString>& number, const QString& status,
                  const std::optional<QString>& fromHeading);
  void setSizes(CallerInfoSizes sizes);

  QLabel* nameLabel() const { return name_; }
  QLabel* numberLabel() const { return number_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* fromLabel() const { return from_; }

 private:
  class Avatar;
  Avatar* avatar_;
  QLabel* name_;
  QLabel* number_;
  QLabel* status_;
  QLabel* from_;
  std::optional<CallerInfoSizes> sizes_;
};

}  // namespace tolvane

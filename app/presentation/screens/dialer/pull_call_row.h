#pragma once

// One call on another device of the account, offered to be pulled here: "On call with" and the name, the
// number below it when it adds anything, and a compact green "Pull" button that dims while a pull runs and
// spins in the row whose call is being pulled. A new row fades in while sliding up into place.

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

namespace tolvane {

class ElidedLabel;
class Loader;
class Tween;

struct PullRowLook {
  QString callId;
  QString name;
  // The grey second line; none when the row shows no number.
  std::optional<QString> number;
  bool pulling = false;
  bool enabled = true;
  bool operator==(const PullRowLook&) const = default;
};

// The compact green "Pull" button: full strength while it may be pressed, half while not, and a small white
// spinner in place of its text while its call is being pulled.
class PullButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit PullButton(QWidget* parent = nullptr);
  void setPulling(bool pulling);
  bool isPulling() const { return pulling_; }
  // The strength the button is drawn with, or heads to.
  double opacityTarget() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  bool pulling_ = false;
  Loader* spinner_;
  Tween* opacity_;
};

class PullCallRow : public QWidget {
  Q_OBJECT
 public:
  PullCallRow(const PullRowLook& look, std::function<void(const QString& callId)> onPull, QWidget* parent = nullptr);

  void setLook(const PullRowLook& look);
  const PullRowLook& look() const { return look_; }
  // The row's first line as shown ("On call with" and the name) and whether the number line shows.
  QString headline() const;
  bool showsNumber() const;
  PullButton* pullButton() const { return button_; }
  // Starts the fade and slide into place.
  void enter();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void refresh();
  void placeFace();

  PullRowLook look_;
  QWidget* face_;
  ElidedLabel* name_;
  ElidedLabel* number_;
  PullButton* button_;
  Tween* entrance_;  // 0 at the start of the entrance, 1 in place
};

}  // namespace tolvane

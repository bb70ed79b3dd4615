#pragma once

// The ringing caller's initials avatar inside expanding rings in a colour picked from the name.

#include <QWidget>

class QVariantAnimation;

namespace tolvane {

class NameAvatar;

class RippleAvatar : public QWidget {
  Q_OBJECT
 public:
  RippleAvatar(const QString& name, int avatarSize, QWidget* parent = nullptr);

  void setName(const QString& name);
  QString name() const { return name_; }
  // The name's hash picks one of eighteen colours.
  static QColor rippleColor(const QString& name);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  QString name_;
  int avatarSize_;
  NameAvatar* avatar_ = nullptr;
  QVariantAnimation* phase_;
};

}  // namespace tolvane

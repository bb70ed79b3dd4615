#pragma once

// The two panels that lie over the meeting room: the host's waiting banner over the top of the stage, and
// the panel that covers the whole room, header included, once the meeting has ended for this user.

#include "models/meeting_model.h"
#include "presentation/screens/meeting_room/meeting_stage_layout.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QLabel;
class QVariantAnimation;

namespace tolvane {

class ElidedLabel;
class Loader;
class PrimaryButton;

class MeetingWaitingBanner : public QWidget {
  Q_OBJECT
 public:
  MeetingWaitingBanner(std::function<void(const WaitingParticipant&)> admit, std::function<void()> openParticipants,
                       QWidget* parent = nullptr);

  // Shown only for a host with someone waiting; the button admits the first person of the list.
  void setState(bool host, const QList<WaitingParticipant>& waiting, const std::optional<QString>& admittingIdentity);
  bool shouldShow() const { return show_; }
  QString line() const;
  QAbstractButton* admitButton() const;
  bool isAdmitting() const;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void(const WaitingParticipant&)> admit_;
  std::function<void()> openParticipants_;
  bool show_ = false;
  WaitingParticipant first_;
  ElidedLabel* line_;
  PrimaryButton* button_;
};

class MeetingEndedOverlay : public QWidget {
  Q_OBJECT
 public:
  explicit MeetingEndedOverlay(std::function<void()> backToMeetings, QWidget* parent = nullptr);

  void setReason(std::optional<MeetingEndReason> reason);
  std::optional<MeetingEndReason> reason() const { return reason_; }
  QString titleText() const;
  QString subtitleText() const;
  char32_t badgeIcon() const;
  QAbstractButton* backButton() const;
  // 0 while hidden, 1 once the fade-in has run.
  double progress() const { return progress_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void applyProgress(double t);

  std::optional<MeetingEndReason> reason_;
  double progress_ = 0;
  QWidget* column_;
  QLabel* badge_;
  QLabel* title_;
  QLabel* subtitle_;
  PrimaryButton* button_;
  QVariantAnimation* fade_;
  QGraphicsOpacityEffect* opacity_;
};

}  // namespace tolvane

#pragma once

// The rows of a contact's timeline besides the text bubbles: the day separator, the call record bubble
// (outgoing on the right, coloured by answered, missed or unanswered) and the voicemail bubble with its
// player, who received it, its transcript and the request for one.

#include "models/cdr_model.h"

#include <QFrame>

#include <functional>

class QLabel;
class QToolButton;

namespace tolvane {

class ContactDetailsController;
class InlinePlayer;

class ContactDaySeparator : public QLabel {
  Q_OBJECT
 public:
  explicit ContactDaySeparator(const QString& label, QWidget* parent = nullptr);
};

class CallRecordTile : public QFrame {
  Q_OBJECT
 public:
  CallRecordTile(const CdrModel& record, std::function<void()> onTap, QWidget* parent = nullptr);
  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void paintBorder(bool hovered);
  std::function<void()> onTap_;
  QFrame* bubble_;
  QLabel* title_;
  QLabel* subtitle_;
  QString baseStyle_;
  quint32 accent_;
};

class VoicemailTile : public QFrame {
  Q_OBJECT
 public:
  VoicemailTile(ContactDetailsController& controller, qint64 voicemailId, QWidget* parent = nullptr);
  InlinePlayer* player() const { return player_; }
  QToolButton* transcribeButton() const { return transcribe_; }
  QLabel* transcriptLabel() const { return transcript_; }

 private:
  void refreshPlayer();
  ContactDetailsController& controller_;
  qint64 id_;
  InlinePlayer* player_ = nullptr;
  QToolButton* transcribe_ = nullptr;
  QLabel* transcript_ = nullptr;
};

}  // namespace tolvane

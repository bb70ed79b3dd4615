#pragma once

// The rows of a contact's timeline besides the text bubbles: the day separator, the call record bubble
// (outgoing on the right, coloured by answered, missed or unanswered) and the voicemail bubble with its
// player, who received it, its transcript and the request for one.

#include "models/cdr_model.h"
#include "presentation/screens/contact_details/contact_activity.h"

#include <QFrame>

#include <functional>

class QLabel;
class QToolButton;

namespace tolvane {

class ContactDetailsController;
class InlinePlayer;

// The call's icon: a handset with a missed arrow, a missed outgoing arrow, a received arrow, a placed arrow.
char32_t callTileIcon(CallTileKind kind);

// 78 % of the width the feed offers, kept between `low` and 420; 280 while that width is unknown.
int contactTileWidth(int available, int low);

class ContactDaySeparator : public QLabel {
  Q_OBJECT
 public:
  explicit ContactDaySeparator(const QString& label, QWidget* parent = nullptr);
};

class CallRecordTile : public QFrame {
  Q_OBJECT
 public:
  // `available` is the width the feed offers (0 while unknown: the tile then takes 280).
  CallRecordTile(const CdrModel& record, std::function<void()> onTap, int available = 0, QWidget* parent = nullptr);
  void fitWidth(int available);
  QLabel* iconLabel() const { return badge_; }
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
  QLabel* badge_;
  QLabel* title_;
  QLabel* subtitle_;
  QString baseStyle_;
  quint32 accent_;
};

class VoicemailTile : public QFrame {
  Q_OBJECT
 public:
  VoicemailTile(ContactDetailsController& controller, qint64 voicemailId, int available = 0, QWidget* parent = nullptr);
  void fitWidth(int available);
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

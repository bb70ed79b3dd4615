#pragma once

// One chat or SMS message: the sender line of group chats, the attachments, the text with clickable links,
// a preview card of the first previewable link, and under it the time or the failure mark; beside it a
// more menu that copies the message (with its files) and, where the caller allows, reports it.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "core/json.h"

class QFrame;
class QToolButton;

namespace tolvane {

class LinkPreviewCard;
class LinkPreviewService;

struct MessageBubbleData {
  QString text;
  bool isMine = false;
  bool isFailed = false;
  bool isPending = false;
  bool highlighted = false;
  QDateTime time;
  std::optional<QString> senderName;
  bool showSenderName = false;
  std::vector<Json> attachments;
  // Only the entries the program made for its own sends may name local files.
  bool localAttachments = false;
  std::function<void()> onReport;
};

class MessageBubble : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinWidth = 160;
  static constexpr int kMaxWidth = 480;

  explicit MessageBubble(MessageBubbleData data, LinkPreviewService* previews = nullptr, QWidget* parent = nullptr);

  // The widest the bubble box may be: 78 % of the width offered, clamped to 160 ... 480; without a finite
  // width, 75 % of the screen's.
  static int widthLimit(std::optional<int> offeredWidth, int screenWidth);

  const MessageBubbleData& data() const { return data_; }
  QFrame* box() const { return box_; }
  QToolButton* moreButton() const { return more_; }
  LinkPreviewCard* linkCard() const { return card_; }
  // The menu's entries as shown ("Copy Message", and "Report Message" where offered).
  QStringList menuEntries() const;
  QCoro::Task<> copyMessage();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QFrame* buildBox(LinkPreviewService* previews);
  void openMenu();

  MessageBubbleData data_;
  QFrame* box_ = nullptr;
  QToolButton* more_ = nullptr;
  LinkPreviewCard* card_ = nullptr;
};

}  // namespace tolvane

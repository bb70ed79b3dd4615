#pragma once

// The room's messages, newest at the bottom, as a window of bubbles over the list: only the bubbles near
// the view are alive. Scrolling towards either end of the window makes the next page there and releases
// the bubbles farthest on the other side once more than `kMaxAlive` live, so a history of any length costs
// the same per page and a bounded amount of memory. Every change (pages, live messages, bubbles made
// again in place, bubbles that change their height) keeps the bubble at the top of the view where it was,
// to the pixel; while the view is at the newest message it stays there instead.

#include <QPointer>
#include <QAbstractScrollArea>

#include <optional>

#include "models/team_chat_model.h"

namespace tolvane {

class ChatRoomController;
class LinkPreviewService;
class MessageBubble;

class MessageWindow : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // Bubbles made at a time at an end of the window.
  static constexpr int kPageSize = 50;
  // Bubbles alive at most, unless the view itself shows more.
  static constexpr int kMaxAlive = 250;

  MessageWindow(ChatRoomController& controller, LinkPreviewService* previews, QWidget* parent = nullptr);

  // Shows the controller's visible messages: another chat or search starts at the newest page; otherwise
  // the window keeps its place in the list and the bubbles that still show what they showed.
  void render();
  // Makes the page above resp. below the window, as scrolling near that end does; false when none is left.
  bool showOlder();
  bool showNewer();

  // The bubbles alive, oldest first.
  QList<QWidget*> bubbles() const;
  int aliveCount() const { return static_cast<int>(rows_.size()); }
  // Where the window lies in the visible messages: its first one and one past its last.
  qsizetype firstShown() const { return first_; }
  qsizetype endShown() const { return first_ + rows_.size(); }

 protected:
  bool viewportEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What one bubble is drawn from: a bubble is made again only when this changes.
  struct Shown {
    TeamChatMessage message;
    bool pending = false;
    bool highlighted = false;
    bool group = false;
    std::optional<QString> senderName;
    bool operator==(const Shown&) const = default;
  };
  struct Row {
    Shown shown;
    MessageBubble* bubble;
  };
  // The first bubble that starts in the view and its distance below the view's top edge.
  struct Anchor {
    QPointer<QWidget> bubble;
    std::optional<qint64> id;
    int offset = 0;
    bool atBottom = false;
  };

  Shown describe(const TeamChatMessage& message) const;
  MessageBubble* make(const Shown& shown);
  QString activeQuery() const;
  // The rows [from, to) of `visible_` made and put at `at` among the rows.
  void insertRows(qsizetype at, qsizetype from, qsizetype to);
  void removeRows(qsizetype at, qsizetype count);
  // Makes the bubbles of `visible_` from `first` to `end`, keeping those that match at either end.
  void showRange(qsizetype first, qsizetype end);
  // Releases bubbles well outside the view at the top resp. bottom while more than the bound are alive.
  void releaseAbove();
  void releaseBelow();
  Anchor anchor() const;
  // Places the bubbles, then scrolls so that the anchor is where it was (or to the bottom).
  void relayout(const Anchor& anchor);
  void onScrolled();
  // Makes the next page where the view comes near an end of the window.
  void fillTowardsView();
  // A room just opened (or a search just started) shows the bubbles that fill the view first; the rest of
  // its newest page is made once that view is drawn.
  void fillFirstScreen();
  void finishFirstPage();

  ChatRoomController& controller_;
  LinkPreviewService* previews_;
  QWidget* content_ = nullptr;
  // Shares the controller's list: read through at(), since a non-const [] would copy the whole history.
  QList<TeamChatMessage> visible_;
  QList<Row> rows_;
  qsizetype first_ = 0;
  qint64 chat_ = 0;
  QString query_;
  bool hasRendered_ = false;
  // The view follows the newest message while it is at the bottom.
  bool pinned_ = true;
  // Set while the bubbles are placed: the scroll and layout events that this causes are its own.
  bool busy_ = false;
  bool filling_ = false;
  // Only the view's worth of the newest page is made yet; `finishQueued_` once its drawing asked for the rest.
  bool firstScreen_ = false;
  bool finishQueued_ = false;
};

}  // namespace tolvane

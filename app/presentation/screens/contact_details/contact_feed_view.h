#pragma once

// The contact page's feed: the day-grouped timeline of calls, voicemails and texts with the newest at the
// bottom. Only the newest rows are made when it opens; older ones are made as the reading comes near the
// top of those made (or as the list is pulled past it), keeping the row being read where it is. A rebuild
// keeps the reading position of a reader who scrolled away from the end; a reader at the end follows the
// newest row. The page says when to rebuild and when the next feed opens at its newest row.

#include "presentation/screens/contact_details/contact_activity.h"

#include <QList>
#include <QScrollArea>

#include <optional>

class QVBoxLayout;

namespace tolvane {

class ContactDetailsController;

// The page's background, painted from the palette: a style sheet on the page or the feed would be applied
// again to every row made under it, which costs more than making the row.
void fillContactPageBackground(QWidget* widget);

class ContactFeedView : public QScrollArea {
  Q_OBJECT
 public:
  // Rows made at a time: the newest when the feed opens, then the next older ones.
  static constexpr int kPage = 40;

  explicit ContactFeedView(ContactDetailsController& controller, QWidget* parent = nullptr);

  // The rows made anew from the controller's timeline.
  void rebuild();
  // Another contact or search: the next rebuild opens at the newest row whatever was being read.
  void startAtNewest();

  QWidget* feed() const { return feed_; }
  // Feed rows made so far (day separators included) and all the feed has.
  int madeRows() const { return static_cast<int>(lines_.size()); }
  int rowCount() const { return static_cast<int>(rows_.size()); }
  bool hasOlderRows() const;
  // Makes the next older rows above those made, keeping the reading position.
  void showOlderRows();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void clear();
  QWidget* buildLine(int index);
  QWidget* buildRow(const ContactFeedRow& row);
  // The width the feed offers its rows (0 before it is laid out).
  int feedWidth() const;
  // How close to the top of the rows made the reading may come before older ones are made.
  static constexpr int kOlderMargin = 120;

  ContactDetailsController& controller_;
  // Set by every rebuild, cleared by the user's own scrolling: while set, the feed's end stays in view as its
  // rows lay out (a long feed reaches its full height only over several layout passes).
  bool followEnd_ = true;
  // Set while older rows come in above: the distance of the view from the feed's end, kept as they lay out.
  std::optional<int> keepFromBottom_;
  bool startAtEnd_ = true;
  QWidget* feed_;
  QVBoxLayout* layout_;
  QList<ContactFeedRow> rows_;
  // The lines made, for the feed rows from `windowStart_` to the end.
  QList<QWidget*> lines_;
  int windowStart_ = 0;
  int shownRows_ = kPage;
};

}  // namespace tolvane

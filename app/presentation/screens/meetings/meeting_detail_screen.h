#pragma once

// The meeting detail page: an app bar with a refresh button and, once the detail is there, four cards
// (overview with the recording's play and download buttons and the invite link, the basic facts, the
// meeting's settings and its notes). It only reads its controller's values and calls its operations.

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tolvane {

class MeetingDetailController;

class MeetingDetailScreen : public QWidget {
  Q_OBJECT
 public:
  explicit MeetingDetailScreen(MeetingDetailController& controller, QWidget* parent = nullptr);

 private:
  void render();
  void renderCards();

  QPointer<MeetingDetailController> controller_;
  QStackedWidget* body_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* cards_ = nullptr;
};

}  // namespace tolvane

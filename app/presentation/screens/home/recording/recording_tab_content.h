#pragma once

// The call recordings list (home's recordings tab and the "/recording" page): a spinner on the first load,
// the failure or the empty state with "Refresh", else one card per call record with a player per recording.

#include <QWidget>

class QVBoxLayout;

namespace tolvane {

class RecordingController;

class RecordingTabContent : public QWidget {
  Q_OBJECT
 public:
  explicit RecordingTabContent(RecordingController& controller, QWidget* parent = nullptr);

  // The record cards on show.
  int cardCount() const { return cardCount_; }

 private:
  void rebuild();
  QWidget* buildList();

  RecordingController& controller_;
  QVBoxLayout* layout_;
  QWidget* body_ = nullptr;
  int cardCount_ = 0;
  bool compact_ = false;
};

}  // namespace tolvane

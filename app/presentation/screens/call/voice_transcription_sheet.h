#pragma once

// The live transcription of the current call: speaker-labelled bubbles, oldest first, or the waiting and
// listening states while there are none. The list follows the newest text unless the user scrolled up to
// read earlier lines.

#include "models/call_transcription_segment.h"
#include "presentation/widgets/sheet_frame.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QVariantAnimation;

namespace tolvane {

class CallController;
class ElidedLabel;

// Whether a new publish of the segments moves the list to its bottom: something was appended, or the newest
// line changed (a live delta); an edit of an earlier line alone does not.
bool shouldStickToBottom(const QList<CallTranscriptionSegment>& before, const QList<CallTranscriptionSegment>& after);

class TranscriptionBubble : public QWidget {
  Q_OBJECT
 public:
  explicit TranscriptionBubble(QWidget* parent = nullptr);
  void setSegment(const CallTranscriptionSegment& segment);
  QLabel* speakerLabel() const { return speaker_; }
  QLabel* textLabel() const { return text_; }

 private:
  QLabel* speaker_;
  QLabel* text_;
};

class TranscriptionList : public QWidget {
  Q_OBJECT
 public:
  explicit TranscriptionList(QWidget* parent = nullptr);
  void setSegments(const QList<CallTranscriptionSegment>& segments);
  QScrollArea* scrollArea() const { return scroll_; }
  QList<TranscriptionBubble*> bubbles() const { return bubbles_; }
  bool isAtBottom() const;

 private:
  void scheduleScrollToBottom(bool animated);
  void scrollToBottom(bool animated);

  QScrollArea* scroll_;
  QVBoxLayout* column_;
  QList<TranscriptionBubble*> bubbles_;
  QList<CallTranscriptionSegment> segments_;
  QVariantAnimation* animation_;
  bool shown_ = false;
};

class VoiceTranscriptionSheet : public SheetFrame {
  Q_OBJECT
 public:
  VoiceTranscriptionSheet(CallController& controller, std::function<void()> onClose, QWidget* parent = nullptr);
  ~VoiceTranscriptionSheet() override;

  // The sheet takes at most this share of the window's height.
  static constexpr double kHeightShare = 0.72;
  void setWindowHeight(int height);
  // The sheet is as tall as its cap, whatever its content: the overlay places it at its size hint.
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return false; }

  ElidedLabel* remoteLabel() const { return remote_; }
  QPushButton* closeButton() const { return close_; }
  QWidget* shownBody() const;
  TranscriptionList* list() const { return list_; }
  QWidget* waitingState() const { return waiting_; }
  QWidget* listeningState() const { return listening_; }
  QPushButton* refreshButton() const { return refresh_; }

 private:
  QWidget* buildEmptyState(const QString& text, bool progress, QPushButton** button);
  void refreshBody();

  // The page's controller may go while the sheet is still closing.
  QPointer<CallController> controller_;
  int windowHeight_ = 0;
  ElidedLabel* remote_;
  QPushButton* close_;
  QStackedWidget* body_;
  TranscriptionList* list_;
  QWidget* waiting_;
  QWidget* listening_;
  QPushButton* refresh_ = nullptr;
  std::vector<QMetaObject::Connection> watches_;
};

}  // namespace tolvane

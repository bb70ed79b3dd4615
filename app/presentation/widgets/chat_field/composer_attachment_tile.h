#pragma once

// One pending attachment in the composer's strip: a thumbnail (the picture itself for an image, an icon for
// anything else), the name on at most two lines, and a remove badge in the top right corner.

#include <QWidget>

#include "models/chat_attachment_model.h"

class QToolButton;

namespace tolvane {

class ComposerAttachmentTile : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 160;
  static constexpr int kThumb = 56;

  ComposerAttachmentTile(const ChatAttachmentModel& attachment, bool sending, QWidget* parent = nullptr);

  // Whether the thumbnail shows the picture rather than an icon.
  bool showsPicture() const { return !picture_.isNull(); }
  QToolButton* removeButton() const { return remove_; }

 Q_SIGNALS:
  void removeRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPixmap picture_;
  QPixmap icon_;
  QToolButton* remove_;
};

// The strip's last tile while more attachments fit: a rounded translucent tile with an add icon.
class ComposerAddMoreTile : public QWidget {
  Q_OBJECT
 public:
  explicit ComposerAddMoreTile(bool sending, QWidget* parent = nullptr);

 Q_SIGNALS:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace tolvane

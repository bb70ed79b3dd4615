#pragma once

// A file drop target around a conversation's feed and composer: local files dragged anywhere over it go to
// the composer as attachments (under the composer's own rules), with a hint over the area while they hover.
// Nothing is taken while it is disabled (a search is open) or while there is no composer to take them.

#include <QWidget>

#include <functional>

class QLabel;
class QMimeData;

namespace tolvane {

class ChatField;

class ChatAttachmentDropZone : public QWidget {
  Q_OBJECT
 public:
  // `composer` gives the composer at the moment of the drop (none while it is not shown).
  ChatAttachmentDropZone(QWidget* content, std::function<ChatField*()> composer, QWidget* parent = nullptr);

  void setDropsEnabled(bool enabled);
  bool dropsEnabled() const { return enabled_; }
  bool hintShown() const;
  QWidget* hint() const { return hint_; }
  // Shows or hides the hint over the content, as a drag does.
  void showHint(bool shown);
  // Whether `mime` holds at least one local file.
  static bool carriesLocalFiles(const QMimeData* mime);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  ChatField* target() const;

  std::function<ChatField*()> composer_;
  QWidget* hint_;
  bool enabled_ = true;
};

}  // namespace tolvane

#pragma once

// The attachments of a message bubble, one tile each: a picture (opens the image preview), a video (play
// mark, opens the video player), or a file row (opens a web link). Local paths are read only from entries
// the program made for its own sends; the bubble drops "path" from any other entry before it gets here.

#include <QCoro/QCoroTask>
#include <QFrame>
#include <vector>

#include "core/json.h"

namespace tolvane {

class ImageWidget;

struct AttachmentView {
  QString url;  // resolved
  QString path;
  QString name;
  QString contentType;
  bool image = false;
  bool video = false;
  QString source() const { return url.isEmpty() ? path : url; }

  static AttachmentView from(const Json& map);
};

class AttachmentTile : public QFrame {
  Q_OBJECT
 public:
  enum class Kind { Image, Video, File };
  AttachmentTile(AttachmentView view, bool isMine, QWidget* parent = nullptr);
  Kind kind() const { return kind_; }
  const AttachmentView& view() const { return view_; }
  // The remote picture or still is still on its way (its spinner shows).
  bool isLoading() const { return spinner_ != nullptr; }

 Q_SIGNALS:
  void imageOpened(const QString& source, const QString& name);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void showFileRow();
  QCoro::Task<> loadRemote();

  AttachmentView view_;
  bool isMine_;
  Kind kind_;
  ImageWidget* picture_ = nullptr;
  QWidget* spinner_ = nullptr;
};

}  // namespace tolvane

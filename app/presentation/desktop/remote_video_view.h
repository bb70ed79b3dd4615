#pragma once

// The video view of the call's remote renderer: the newest picture of the far end's video, fitted inside
// the view (the shape kept, not mirrored), drawn without smoothing.

#include <QImage>
#include <QVideoFrame>
#include <QWidget>

#include <memory>

class QVideoSink;

namespace tolvane {

class RemoteVideoView : public QWidget {
  Q_OBJECT
 public:
  explicit RemoteVideoView(QWidget* parent = nullptr);
  ~RemoteVideoView() override;

  // Made on first use: the first video sink brings up the multimedia backend, with a device monitor of its
  // own and its graphics libraries, which a call without video never needs.
  QVideoSink* videoSink();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::unique_ptr<QVideoSink> sink_;
  QVideoFrame frame_;
  QImage picture_;
};

}  // namespace tolvane

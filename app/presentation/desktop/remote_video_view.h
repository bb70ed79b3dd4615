#pragma once

// The video view of the call's remote renderer: the newest picture of the far end's video, fitted inside
// the view (the shape kept, not mirrored), drawn without smoothing.

#include <QImage>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

namespace tolvane {

class RemoteVideoView : public QWidget {
  Q_OBJECT
 public:
  explicit RemoteVideoView(QWidget* parent = nullptr);

  QVideoSink* videoSink() { return &sink_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVideoSink sink_;
  QVideoFrame frame_;
  QImage picture_;
};

}  // namespace tolvane

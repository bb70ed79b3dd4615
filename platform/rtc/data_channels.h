#pragma once

// The data channels of one webrtcbin, by label: those this end opens before its offer, and those the far end
// opens, which arrive by themselves. Their callbacks come on the SCTP threads; what they report reaches the
// signals on the Qt thread.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <map>
#include <mutex>

#include "platform/rtc/rtc_types.h"

typedef struct _GstElement GstElement;
typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;

namespace tolvane::rtc {

class DataChannels : public QObject {
  Q_OBJECT
 public:
  explicit DataChannels(GstElement* webrtc);
  ~DataChannels() override;

  void create(const DataChannelInit& init);
  // A channel webrtcbin made; takes the reference. Any thread.
  void adopt(GstWebRTCDataChannel* channel);
  // False when no open channel has that label.
  bool send(const QString& label, const QByteArray& bytes);
  // Closes every channel still open and lets go of them all.
  void release();

 Q_SIGNALS:
  void opened(const QString& label);
  void received(const QString& label, const QByteArray& bytes);

 private:
  GstElement* webrtc_;
  std::mutex mutex_;
  std::map<QString, GstWebRTCDataChannel*> channels_;  // under mutex_
};

}  // namespace tolvane::rtc

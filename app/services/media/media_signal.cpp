/*
 * Ties a signal, found by the text of its signature, to a std::function through a small relay
 * object that has real slots. Each connect call creates a relay under the context and stores the
 * callable in it before connecting, so no signal can arrive at an empty relay. The relay is
 * deleted with its context, after its sender is destroyed, or at once when the connection fails.
 */
#include "services/media/media_signal.h"

namespace tolvane {
namespace {

// The receiving end of one connection: a child of the context, so it goes with it.
class MediaSignalRelay final : public QObject {
  Q_OBJECT

 public:
  explicit MediaSignalRelay(QObject* context) : QObject(context) {}

  std::function<void()> onSignal;
  std::function<void(const QVideoFrame&)> onFrame;

 public Q_SLOTS:
  void relay() {
    if (onSignal) onSignal();
  }
  void relayFrame(const QVideoFrame& frame) {
    if (onFrame) onFrame(frame);
  }
};

QMetaObject::Connection connectMediaRelay(QObject* sender, const QByteArray& signal, MediaSignalRelay* relay,
                                     const char* slot, Qt::ConnectionType type) {
  QMetaObject::Connection connection = QObject::connect(sender, signal.constData(), relay, slot, type);
  if (!connection) {
    // Without a connection nothing would ever call the relay, and it would stay under the context
    // for that object's whole life.
    delete relay;
    return connection;
  }
  // The relay stays as long as its context, but its one connection ends with the sender.
  QObject::connect(sender, &QObject::destroyed, relay, &QObject::deleteLater);
  return connection;
}

}  // namespace

QMetaObject::Connection connectMediaSignal(QObject* sender, const char* signature, QObject* context,
                                           std::function<void()> slot, Qt::ConnectionType type) {
  auto* relay = new MediaSignalRelay(context);
  relay->onSignal = std::move(slot);
  // The string form of QObject::connect expects the digit that SIGNAL() puts in front, so
  // "metaDataChanged()" is passed as "2metaDataChanged()".
  return connectMediaRelay(sender, QByteArray(QT_STRINGIFY(QSIGNAL_CODE)) + signature, relay, SLOT(relay()), type);
}

QMetaObject::Connection connectVideoFrames(QObject* sink, QObject* context,
                                           std::function<void(const QVideoFrame&)> slot) {
  auto* relay = new MediaSignalRelay(context);
  relay->onFrame = std::move(slot);
  return connectMediaRelay(sink, QByteArrayLiteral(QT_STRINGIFY(QSIGNAL_CODE) "videoFrameChanged(QVideoFrame)"), relay,
                      SLOT(relayFrame(QVideoFrame)), Qt::AutoConnection);
}

}  // namespace tolvane

#include "media_signal.moc"

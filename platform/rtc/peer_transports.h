#pragma once

// The transports of one peer connection, each a MediaSession with the candidates it gathered: the one media
// runs on, a new one in the exchange under way, and a new one whose offer is made but not yet set. Which of
// them an exchange uses is the peer connection's choice; this keeps them, reports what they gather and
// how their states move, and disposes of those replaced, which may happen within one of their own callbacks.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/rtc/rtc_types.h"
#include "platform/rtc/sdp.h"

namespace tolvane::rtc {

class MediaSession;

class PeerTransports : public QObject {
  Q_OBJECT
 public:
  // One webrtcbin with the candidates it gathered, per section.
  struct Transport {
    std::unique_ptr<MediaSession> session;
    std::vector<QStringList> candidates;
    bool gatheringDone = false;
  };

  explicit PeerTransports(Configuration config);
  ~PeerTransports() override;

  // A new transport with a section per entry, in no slot yet.
  std::unique_ptr<Transport> make(const QList<QList<sdp::Codec>>& codecsPerSection);

  Transport* active() const { return active_.get(); }
  Transport* pending() const { return pending_.get(); }
  Transport* offered() const { return offered_.get(); }
  // The transport media runs on, else the one being negotiated.
  Transport* media() const { return active_ ? active_.get() : pending_.get(); }

  void setOffered(std::unique_ptr<Transport> transport);
  void dropOffered();
  // The offered transport becomes the pending one, which it replaces.
  void pendOffered();
  void setPending(std::unique_ptr<Transport> transport);
  void dropPending();
  // The pending transport replaces the active one.
  void promotePending();
  void closeAll();

  // `sdp` with the candidates `transport` gathered, and the end of gathering once it came.
  static QString withCandidates(const QString& sdp, const Transport* transport);

 Q_SIGNALS:
  void candidateGathered(int section, const QString& candidate);
  // A transport's gathering, ICE or connection state changed.
  void stateChanged();
  // A transport gathered its last candidate (after stateChanged).
  void gatheringComplete();
  void dataChannelOpened(const QString& label);
  void dataReceived(const QString& label, const QByteArray& bytes);

 private:
  void retire(std::unique_ptr<Transport> transport);

  Configuration config_;
  std::unique_ptr<Transport> active_;
  std::unique_ptr<Transport> pending_;
  std::unique_ptr<Transport> offered_;
};

}  // namespace tolvane::rtc

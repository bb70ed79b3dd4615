#pragma once

// Which incoming RTP streams a call lets through to webrtcbin. webrtcbin 1.22 gives a stream whose SSRC the
// remote description does not name to the transport's first section, and where that section has no
// transceiver (a data channel) it aborts the program: any far end could end a call, and the client with it,
// with one stray packet. So only the streams the remote description announces get in:
//  - an SSRC named on an a=ssrc or a=ssrc-group line (retransmission and FEC streams among them) of a section
//    the far end sends on;
//  - a section that sends but names no SSRC at all takes the stream that says it is the section's: by the
//    mid header extension when the description has one and the packet carries it, else by payload type (the
//    first such section whose formats have it). It keeps that stream, and one repair stream (RTX, FlexFEC)
//    besides; another stream takes the place of one that went quiet, as a far end that restarts its
//    stream (a transfer) sends;
//  - RTCP goes on (the RTP session reads the far end's reports from it); what is neither does not.
// A new remote description replaces the old one's streams: a renegotiation that gives a section a new SSRC
// (a server's recycled transceiver) lets it in from then on.
//
// RTCP has its own pad. There, a stream that is not let in (yet) must not make itself known either: the RTP
// session takes up a stream from its sender report or SDES chunk as from its first packet, and webrtcbin then
// notes that SSRC as belonging to no section. A remote description that names it later does not correct that
// note (webrtcbin keeps the first), and the stream's first RTP packet gets a section webrtcbin cannot find:
// the transport's first, which in a media server's subscriber connection is the data channels', and the
// program aborts ("on_rtpbin_pad_added: code should not be reached"); in a call it would play in the first
// section. A far end's sender reports its new stream on its own clock, so such a report can come before
// the description that names the stream (a server's recycled transceiver reports its new SSRC at once). So
// those reports and chunks are taken out; everything else (receiver reports, feedback, goodbyes) goes on.

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace tolvane::rtc {

namespace sdp {
class Message;
}

// The fields of an RTP packet's header the filter reads.
struct RtpHeader {
  int payloadType = 0;
  quint32 ssrc = 0;
  QByteArray mid;  // the mid header extension's value, empty when the packet carries none
};

// The header of an RTP packet, with the mid header extension of id `midExtension` (0: none negotiated);
// nothing when the bytes are no RTP packet (RTCP, too short, another version).
std::optional<RtpHeader> parseRtpHeader(const quint8* data, size_t size, int midExtension);

class SsrcFilter {
 public:
  // Monotonic milliseconds, for how long a learnt stream has been quiet.
  using Clock = qint64 (*)();
  explicit SsrcFilter(Clock clock = nullptr);

  // The remote description webrtcbin now has.
  void setRemoteDescription(const sdp::Message& remote);
  // Whether the packet in `data` goes on. Before any remote description no RTP does.
  bool admits(const quint8* data, size_t size);
  bool admits(const RtpHeader& packet);
  // The compound RTCP packet in `data` without the sender reports and SDES chunks of streams that are not let
  // in: nothing when it goes on unchanged (also when it is no well-formed RTCP, which the session refuses),
  // else what goes on, empty when nothing does.
  std::optional<QByteArray> withoutUnknownSenders(const quint8* data, size_t size);

  // How long a section that names no SSRC keeps a stream that has gone quiet from another.
  static constexpr qint64 kQuietMs = 1000;

 private:
  struct Learnt {
    quint32 ssrc = 0;
    qint64 lastMs = 0;
  };
  struct UnnamedSection {
    QByteArray mid;
    std::set<int> mediaTypes;   // payload types of its codecs
    std::set<int> repairTypes;  // of its retransmission and FEC formats
    std::optional<Learnt> media, repair;
  };
  bool learn(UnnamedSection& s, const RtpHeader& packet, qint64 now);
  bool knows(quint32 ssrc) const;  // with mutex_ held

  Clock clock_;
  std::mutex mutex_;  // setRemoteDescription on webrtcbin's thread, admits on the streaming threads
  bool described_ = false;
  std::set<quint32> named_;
  std::set<QByteArray> namedMids_;  // sections that name their SSRCs: their mid takes no other stream
  std::vector<UnnamedSection> unnamed_;
  int midExtension_ = 0;
};

}  // namespace tolvane::rtc

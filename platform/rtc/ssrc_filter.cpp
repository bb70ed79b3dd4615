/*
 * Decides which incoming RTP streams belong to the remote description, and cuts unknown senders
 * out of RTCP. setRemoteDescription sorts the sections the far end sends on into those that name
 * their SSRCs and those that do not. For the latter, admits learns a stream from the packet's mid
 * or payload type and remembers it in a media or a repair slot. withoutUnknownSenders only
 * consults what is named or learnt and never learns itself. The shared state is guarded by one
 * mutex, and no RTP is admitted before the first description.
 */
#include "platform/rtc/ssrc_filter.h"

#include <gst/sdp/sdp.h>

#include <QElapsedTimer>
#include <QString>
#include <cstring>

#include "platform/rtc/sdp.h"

namespace tolvane::rtc {

namespace {

constexpr const char* kMidExtensionUri = "urn:ietf:params:rtp-hdrext:sdes:mid";

quint16 ssrcFilterRead16(const quint8* p) {
  return quint16((p[0] << 8) | p[1]);
}

quint32 ssrcFilterRead32(const quint8* p) {
  return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

constexpr int kRtcpSenderReport = 200;
constexpr int kRtcpSdes = 202;

// The SDES packet `packet` (`size` bytes, its header first) with the chunks of SSRCs `keep` accepts; nothing
// when it is malformed, an empty array when no chunk is kept.
template <typename Keep>
std::optional<QByteArray> ssrcFilterSdesChunks(const quint8* packet, size_t size, const Keep& keep, bool& dropped) {
  const int count = packet[0] & 0x1f;
  if (packet[0] & 0x20) {  // padding, counted by its last byte
    // Padding may fill everything behind the four header bytes but not reach into them.
    if (size_t(packet[size - 1]) > size - 4) return std::nullopt;
    size -= packet[size - 1];
  }
  QByteArray chunks;
  int kept = 0;
  size_t at = 4;
  for (int c = 0; c < count; ++c) {
    if (at + 4 > size) return std::nullopt;
    const size_t start = at;
    const quint32 ssrc = ssrcFilterRead32(packet + at);
    at += 4;
    // Items up to the null item, then padding up to the next 32-bit boundary.
    while (at < size && packet[at] != 0) {
      if (at + 2 > size) return std::nullopt;
      // An item is a type byte, a length byte and that many bytes of text.
      at += 2 + packet[at + 1];
    }
    if (at >= size) return std::nullopt;
    // At least one null byte ends the items, so a null already on a boundary takes a whole word:
    // 12 becomes 16, and so does 13.
    at = (at + 4) & ~size_t(3);
    if (at > size) return std::nullopt;
    if (keep(ssrc)) {
      chunks.append(reinterpret_cast<const char*>(packet + start), qsizetype(at - start));
      ++kept;
    } else {
      dropped = true;
    }
  }
  if (!kept) return QByteArray();
  // The length field counts 32-bit words less one: a single kept chunk of 12 bytes gives (4 + 12)
  // / 4 - 1 = 3.
  const size_t words = (4 + size_t(chunks.size())) / 4 - 1;
  QByteArray out;
  // Version 2, no padding bit, and the new chunk count. `kept` cannot exceed the 31 that the
  // five-bit count allows, so it never spills into the upper bits.
  out.append(char(0x80 | kept));
  out.append(char(kRtcpSdes));
  out.append(char(words >> 8));
  out.append(char(words & 0xff));
  return out + chunks;
}

// Milliseconds since the first call, so only differences between two readings mean anything.
qint64 ssrcFilterSteadyMs() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}

// The leading number of an attribute value ("1234 cname:x", "3/sendrecv urn:..."), or none.
std::optional<qint64> ssrcFilterLeadingNumber(const char* value) {
  if (!value) return std::nullopt;
  char* end = nullptr;
  const long long n = strtoll(value, &end, 10);
  if (end == value || n < 0) return std::nullopt;
  return qint64(n);
}

// The mid extension's value within one-byte (RFC 8285 "BEDE") or two-byte elements.
QByteArray ssrcFilterFindMid(const quint8* ext, size_t size, bool twoByte, int id) {
  size_t i = 0;
  while (i < size) {
    // A padding byte stands alone, with no length behind it.
    if (ext[i] == 0) {  // padding
      ++i;
      continue;
    }
    int elementId = 0;
    size_t length = 0;
    if (twoByte) {
      if (i + 2 > size) break;
      elementId = ext[i];
      length = ext[i + 1];
      i += 2;
    } else {
      // The low four bits hold the length less one: 0x32 is element 3 with three bytes of value.
      elementId = ext[i] >> 4;
      length = size_t(ext[i] & 0x0f) + 1;
      // Id 15 is reserved in the one-byte form and ends the parsing.
      if (elementId == 15) break;
      i += 1;
    }
    if (i + length > size) break;
    if (elementId == id) return QByteArray(reinterpret_cast<const char*>(ext + i), qsizetype(length));
    i += length;
  }
  return {};
}

}  // namespace

std::optional<RtpHeader> parseRtpHeader(const quint8* data, size_t size, int midExtension) {
  if (!data || size < 12 || (data[0] >> 6) != 2) return std::nullopt;
  const int type = data[1] & 0x7f;
  // RTCP shares the port: its packet types 192-223 read as payload types 64-95 (RFC 5761).
  if (type >= 64 && type < 96) return std::nullopt;
  RtpHeader h;
  h.payloadType = type;
  h.ssrc = (quint32(data[8]) << 24) | (quint32(data[9]) << 16) | (quint32(data[10]) << 8) | quint32(data[11]);
  // Each contributing source adds four bytes: with two of them the extension starts at byte 20.
  size_t at = 12 + size_t(data[0] & 0x0f) * 4;
  // A missing or cut-off extension only costs the mid; the header itself still counts as valid.
  if (!(data[0] & 0x10) || midExtension <= 0 || at + 4 > size) return h;
  const quint16 profile = ssrcFilterRead16(data + at);
  const size_t length = size_t(ssrcFilterRead16(data + at + 2)) * 4;
  at += 4;
  if (at + length > size) return h;
  if (profile == 0xBEDE)
    h.mid = ssrcFilterFindMid(data + at, length, false, midExtension);
  else if ((profile & 0xfff0) == 0x1000)
    h.mid = ssrcFilterFindMid(data + at, length, true, midExtension);
  return h;
}

SsrcFilter::SsrcFilter(Clock clock) : clock_(clock ? clock : &ssrcFilterSteadyMs) {}

void SsrcFilter::setRemoteDescription(const sdp::Message& remote) {
  std::set<quint32> named;
  std::set<QByteArray> namedMids;
  std::vector<UnnamedSection> unnamed;
  int midExtension = 0;
  const GstSDPMessage* msg = remote.raw();
  for (int i = 0; i < remote.mediaCount(); ++i) {
    const GstSDPMedia* m = gst_sdp_message_get_media(msg, guint(i));
    for (guint a = 0; a < gst_sdp_media_attributes_len(m); ++a) {
      const GstSDPAttribute* attr = gst_sdp_media_get_attribute(m, a);
      // One id serves all sections, taken from the first usable extmap line. This runs before the
      // section is judged, so even a rejected section can supply it.
      if (midExtension == 0 && attr->key && !strcmp(attr->key, "extmap") && attr->value &&
          strstr(attr->value, kMidExtensionUri)) {
        midExtension = int(ssrcFilterLeadingNumber(attr->value).value_or(0));
      }
    }
    const QString kind = remote.kind(i);
    const Direction direction = remote.direction(i);
    // A rejected section, or one the far end does not send on, has no stream to let in.
    if ((kind != QLatin1String("audio") && kind != QLatin1String("video")) || remote.port(i) == 0 ||
        (direction != Direction::SendRecv && direction != Direction::SendOnly))
      continue;
    std::set<quint32> own;
    UnnamedSection section;
    section.mid = remote.mid(i).toUtf8();
    for (guint a = 0; a < gst_sdp_media_attributes_len(m); ++a) {
      const GstSDPAttribute* attr = gst_sdp_media_get_attribute(m, a);
      if (!attr->key || !attr->value) continue;
      if (!strcmp(attr->key, "ssrc")) {
        if (const auto n = ssrcFilterLeadingNumber(attr->value); n && *n <= 0xffffffffLL) own.insert(quint32(*n));
      } else if (!strcmp(attr->key, "ssrc-group")) {
        // The first word is the group's meaning, not a stream: "FID 1111 2222" yields 1111 and
        // 2222.
        const QList<QByteArray> parts = QByteArray(attr->value).simplified().split(' ');
        for (qsizetype p = 1; p < parts.size(); ++p) {
          bool ok = false;
          const quint32 n = parts[p].toUInt(&ok);
          if (ok) own.insert(n);
        }
      } else if (!strcmp(attr->key, "rtpmap")) {
        const auto pt = ssrcFilterLeadingNumber(attr->value);
        if (!pt) continue;
        // "97 rtx/90000" gives "rtx", so 97 becomes a repair type. The types are kept apart
        // because a section learns one stream of each sort.
        const QString encoding =
            QString::fromUtf8(attr->value).section(QLatin1Char(' '), 1, 1).section(QLatin1Char('/'), 0, 0).toLower();
        if (encoding == QLatin1String("rtx") || encoding.startsWith(QLatin1String("flexfec")))
          section.repairTypes.insert(int(*pt));
        else
          section.mediaTypes.insert(int(*pt));
      }
    }
    // Formats without a map line (static payload types) are media.
    for (guint f = 0; f < gst_sdp_media_formats_len(m); ++f) {
      const auto pt = ssrcFilterLeadingNumber(gst_sdp_media_get_format(m, f));
      // Needs the repair types gathered above; otherwise a retransmission format would also count
      // as media.
      if (pt && !section.repairTypes.count(int(*pt))) section.mediaTypes.insert(int(*pt));
    }
    if (!own.empty()) {
      named.insert(own.begin(), own.end());
      // Remembered so that a packet with this mid but an SSRC the section did not name is refused
      // instead of learnt elsewhere.
      if (!section.mid.isEmpty()) namedMids.insert(section.mid);
    } else {
      unnamed.push_back(std::move(section));
    }
  }
  // Parsing is done by now, so packets wait only for the merge and the swap, and never see a
  // half-built description.
  std::lock_guard lock(mutex_);
  // A stream a section learnt goes on with the next description of that section, unless it names its own.
  for (UnnamedSection& s : unnamed) {
    for (const UnnamedSection& before : unnamed_) {
      // Sections are matched by mid, so one without a mid starts with empty slots after each
      // description.
      if (s.mid.isEmpty() || before.mid != s.mid) continue;
      s.media = before.media;
      s.repair = before.repair;
    }
  }
  described_ = true;
  named_ = std::move(named);
  namedMids_ = std::move(namedMids);
  unnamed_ = std::move(unnamed);
  midExtension_ = midExtension;
}

bool SsrcFilter::admits(const quint8* data, size_t size) {
  int midExtension = 0;
  {
    // The lock ends with this block because the overload called below takes the same mutex.
    std::lock_guard lock(mutex_);
    midExtension = midExtension_;
  }
  const auto header = parseRtpHeader(data, size, midExtension);
  if (header) return admits(*header);
  // RTCP goes on; what is neither RTCP nor RTP does not.
  return data && size >= 8 && (data[0] >> 6) == 2 && (data[1] & 0x7f) >= 64 && (data[1] & 0x7f) < 96;
}

bool SsrcFilter::admits(const RtpHeader& packet) {
  std::lock_guard lock(mutex_);
  if (!described_) return false;
  if (named_.count(packet.ssrc)) return true;
  const qint64 now = clock_();
  // A stream a section already has.
  for (UnnamedSection& s : unnamed_) {
    for (std::optional<Learnt>* slot : {&s.media, &s.repair}) {
      // Each packet renews the time, which keeps an active stream's slot from being taken over.
      if (*slot && (*slot)->ssrc == packet.ssrc) {
        (*slot)->lastMs = now;
        return true;
      }
    }
  }
  if (!packet.mid.isEmpty()) {
    if (namedMids_.count(packet.mid)) return false;
    for (UnnamedSection& s : unnamed_) {
      if (s.mid == packet.mid) return learn(s, packet, now);
    }
    // A mid that no section claims is final: payload types are not tried as a fallback.
    return false;
  }
  // Without a mid, the first unnamed section in description order that can take the payload type
  // gets the stream.
  for (UnnamedSection& s : unnamed_) {
    if (learn(s, packet, now)) return true;
  }
  return false;
}

// Takes no lock, so the caller must hold the mutex. Unlike admits, it does not renew a stream's
// time.
bool SsrcFilter::knows(quint32 ssrc) const {
  if (!described_) return false;
  if (named_.count(ssrc)) return true;
  for (const UnnamedSection& s : unnamed_) {
    for (const std::optional<Learnt>* slot : {&s.media, &s.repair}) {
      if (*slot && (*slot)->ssrc == ssrc) return true;
    }
  }
  return false;
}

// Returns nothing both when the data is malformed and when no part had to go. An empty array means
// that every part was dropped.
std::optional<QByteArray> SsrcFilter::withoutUnknownSenders(const quint8* data, size_t size) {
  std::lock_guard lock(mutex_);
  const auto keep = [this](quint32 ssrc) { return knows(ssrc); };
  QByteArray out;
  bool dropped = false;
  size_t at = 0;
  while (at < size) {
    if (at + 4 > size || (data[at] >> 6) != 2) return std::nullopt;
    // The field holds words less one: 6 stands for 28 bytes, header included.
    const size_t length = (size_t(ssrcFilterRead16(data + at + 2)) + 1) * 4;
    if (at + length > size) return std::nullopt;
    const quint8* packet = data + at;
    const int type = packet[1];
    at += length;
    if (type == kRtcpSenderReport) {
      if (length < 8) return std::nullopt;
      if (!keep(ssrcFilterRead32(packet + 4))) {
        dropped = true;
        continue;
      }
    } else if (type == kRtcpSdes) {
      // Kept apart from `dropped` so that an SDES packet losing no chunk is copied unchanged
      // below, padding included.
      bool chunkDropped = false;
      const auto chunks = ssrcFilterSdesChunks(packet, length, keep, chunkDropped);
      if (!chunks) return std::nullopt;
      if (chunkDropped) {
        dropped = true;
        out += *chunks;
        continue;
      }
    }
    out.append(reinterpret_cast<const char*>(packet), qsizetype(length));
  }
  if (!dropped) return std::nullopt;
  return out;
}

// Takes the packet's stream as the section's media or repair stream, when its payload type is one of the
// section's and that slot is free or its stream went quiet.
bool SsrcFilter::learn(UnnamedSection& s, const RtpHeader& packet, qint64 now) {
  std::optional<Learnt>* slot = s.mediaTypes.count(packet.payloadType)    ? &s.media
                                : s.repairTypes.count(packet.payloadType) ? &s.repair
                                                                          : nullptr;
  if (!slot) return false;
  // With a gap of kQuietMs or more since its last packet, the old stream gives way to a new SSRC.
  if (*slot && now - (*slot)->lastMs < kQuietMs) return false;
  *slot = Learnt{packet.ssrc, now};
  return true;
}

}  // namespace tolvane::rtc

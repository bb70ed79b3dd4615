/*
 * Wraps one heap-allocated GstSDPMessage in a Message, which frees it on destruction unless
 * release() hands it over. Text enters through parse(), getters read strings straight out of the
 * GStreamer structure, setters edit it in place, and toText() writes the result out. Setters that
 * replace attributes first remove the old ones and then append new ones, so calling one again does
 * not pile up duplicates. Codec negotiation runs beside this: codecs() lists what a section
 * offers, commonCodecs() narrows that list to what can be handled here, and setCodecs() writes a
 * list back.
 */
#include "platform/rtc/sdp.h"

#include <gst/sdp/sdp.h>

#include <algorithm>

#include "platform/rtc/gst_support.h"

namespace tolvane::rtc::sdp {

namespace {

// GStreamer getters give null for a field that is absent, so callers test for an empty string and
// cannot tell absent from empty.
QString str(const gchar* s) {
  return s ? QString::fromUtf8(s) : QString();
}

bool isDirectionKey(const char* key) {
  return key &&
         (!strcmp(key, "sendrecv") || !strcmp(key, "sendonly") || !strcmp(key, "recvonly") || !strcmp(key, "inactive"));
}

// Removes every attribute of `media` for which `drop` holds.
template <typename Pred>
void removeAttributes(GstSDPMedia* media, Pred drop) {
  // Runs from the last attribute down, because a removal shifts the later ones: going upward would
  // skip the neighbour of each one removed.
  for (int i = int(gst_sdp_media_attributes_len(media)) - 1; i >= 0; --i) {
    const GstSDPAttribute* a = gst_sdp_media_get_attribute(media, guint(i));
    if (drop(a)) gst_sdp_media_remove_attribute(media, guint(i));
  }
}

// The payload type a "pt rest" attribute value is about, -1 when it names none.
int leadingPayloadType(const gchar* value) {
  if (!value) return -1;
  char* end = nullptr;
  // Stops at the first non-digit, so "111 opus/48000/2" gives 111. A wildcard such as "* nack" has
  // no leading digits and gives -1.
  const long pt = strtol(value, &end, 10);
  if (end == value) return -1;
  return int(pt);
}

}  // namespace

bool Codec::sameAs(const Codec& other) const {
  // Channels and fmtp are left out of the comparison, so an opus entry with other parameters still
  // matches ours.
  return name.compare(other.name, Qt::CaseInsensitive) == 0 && clockRate == other.clockRate;
}

QList<Codec> supportedCodecs() {
  return {
      {QStringLiteral("opus"), 111, 48000, 2, QStringLiteral("minptime=10;useinbandfec=1")},
      {QStringLiteral("PCMU"), 0, 8000, 1, {}},
      {QStringLiteral("PCMA"), 8, 8000, 1, {}},
  };
}

QList<Codec> supportedVideoCodecs() {
  return {{QStringLiteral("VP8"), 96, 90000, 1, {}}};
}

namespace {

bool h264Available() {
  // Must come before the static below, whose factory lookups need an initialised GStreamer. They
  // run on the first call alone and the result holds for the life of the process.
  ensureGstreamer();
  static const bool available = firstFactory({"openh264enc", "x264enc"}) && firstFactory({"openh264dec", "avdec_h264"}) &&
                                firstFactory({"rtph264pay"}) && firstFactory({"rtph264depay"}) && firstFactory({"h264parse"});
  return available;
}

// Returns one codec at most. VP8 wins wherever it stands in the offer: H264 as 102 followed by VP8
// as 120 yields VP8 with payload type 120. The payload type and fmtp are the offer's.
QList<Codec> commonVideoCodecs(const QList<Codec>& offered) {
  const Codec vp8 = supportedVideoCodecs().first();
  for (const Codec& c : offered) {
    if (c.sameAs(vp8)) return {Codec{vp8.name, c.payloadType, vp8.clockRate, 1, c.fmtp}};
  }
  if (!h264Available()) return {};
  // Our payloader fragments large pictures (FU-A), which packetization mode 0 forbids.
  for (const Codec& c : offered) {
    // The mode has to be spelled out in the fmtp: an H264 entry without the parameter means mode 0
    // and is passed over.
    if (c.name.compare(QLatin1String("H264"), Qt::CaseInsensitive) == 0 && c.clockRate == 90000 &&
        c.fmtp.contains(QLatin1String("packetization-mode=1")))
      return {Codec{QStringLiteral("H264"), c.payloadType, 90000, 1, c.fmtp}};
  }
  return {};
}

}  // namespace

QList<Codec> commonCodecs(const QList<Codec>& offered) {
  // A single 90 kHz entry makes the whole list count as video, so pass the codecs of one section,
  // never audio and video mixed.
  if (std::any_of(offered.begin(), offered.end(), [](const Codec& c) { return c.isVideo(); }))
    return commonVideoCodecs(offered);
  QList<Codec> out;
  const QList<Codec> ours = supportedCodecs();
  for (const Codec& c : offered) {
    for (const Codec& mine : ours) {
      if (!c.sameAs(mine)) continue;
      // Starts from our own entry, so channels and fmtp are ours and only the payload type is the
      // offer's. Offered PCMU 0 then opus 109 gives PCMU 0, then opus 109 with our minptime and
      // FEC settings. Entries we do not know, such as telephone-event, drop out.
      Codec chosen = mine;
      chosen.payloadType = c.payloadType;
      out << chosen;
      break;
    }
  }
  return out;
}

std::optional<Message> Message::parse(const QString& text) {
  if (text.trimmed().isEmpty()) return std::nullopt;
  GstSDPMessage* msg = nullptr;
  // A message may have been allocated even when parsing fails, hence the free on the error path.
  if (gst_sdp_message_new_from_text(text.toUtf8().constData(), &msg) != GST_SDP_OK || !msg) {
    if (msg) gst_sdp_message_free(msg);
    return std::nullopt;
  }
  // The parser accepts nearly anything; a description without a version line or media is no description.
  if (!gst_sdp_message_get_version(msg) || gst_sdp_message_medias_len(msg) == 0) {
    gst_sdp_message_free(msg);
    return std::nullopt;
  }
  // Ownership passes to the Message here; each earlier return has freed the message or never had
  // one.
  return Message(msg);
}

Message::Message(const Message& other) {
  if (other.msg_) gst_sdp_message_copy(other.msg_, &msg_);
}

Message& Message::operator=(const Message& other) {
  // Assigning to itself would otherwise free the message before copying from it.
  if (this != &other) {
    if (msg_) gst_sdp_message_free(msg_);
    msg_ = nullptr;
    if (other.msg_) gst_sdp_message_copy(other.msg_, &msg_);
  }
  return *this;
}

Message::Message(Message&& other) noexcept : msg_(other.msg_) {
  // Leaves the source empty, so that two destructors do not free the same message.
  other.msg_ = nullptr;
}

Message& Message::operator=(Message&& other) noexcept {
  // The old message moves into `other` and is freed when that object goes.
  std::swap(msg_, other.msg_);
  return *this;
}

Message::~Message() {
  if (msg_) gst_sdp_message_free(msg_);
}

// The caller must free the result or pass it to something that does.
GstSDPMessage* Message::release() {
  GstSDPMessage* m = msg_;
  msg_ = nullptr;
  return m;
}

QString Message::toText() const {
  if (!msg_) return {};
  gchar* text = gst_sdp_message_as_text(msg_);
  const QString out = str(text);
  g_free(text);
  return out;
}

int Message::mediaCount() const {
  return msg_ ? int(gst_sdp_message_medias_len(msg_)) : 0;
}

// Needs a non-empty message and an index below mediaCount(). The pointer belongs to the message
// and must not outlive it.
const GstSDPMedia* Message::media(int index) const {
  return gst_sdp_message_get_media(msg_, guint(index));
}

GstSDPMedia* Message::mutableMedia(int index) {
  return const_cast<GstSDPMedia*>(gst_sdp_message_get_media(msg_, guint(index)));
}

QString Message::kind(int index) const {
  return str(gst_sdp_media_get_media(media(index)));
}

int Message::port(int index) const {
  return int(gst_sdp_media_get_port(media(index)));
}

QString Message::mid(int index) const {
  return str(gst_sdp_media_get_attribute_val(media(index), "mid"));
}

// The section's own value wins; the session-level one serves sections that leave it out, as ICE
// credentials and fingerprints may be given once for the whole description.
QString Message::mediaOrSessionAttribute(int index, const char* key) const {
  const gchar* v = gst_sdp_media_get_attribute_val(media(index), key);
  if (!v) v = gst_sdp_message_get_attribute_val(msg_, key);
  return str(v);
}

Direction Message::direction(int index) const {
  const GstSDPMedia* m = media(index);
  for (guint i = 0; i < gst_sdp_media_attributes_len(m); ++i) {
    const GstSDPAttribute* a = gst_sdp_media_get_attribute(m, i);
    if (isDirectionKey(a->key)) return directionFromString(str(a->key));
  }
  for (guint i = 0; i < gst_sdp_message_attributes_len(msg_); ++i) {
    const GstSDPAttribute* a = gst_sdp_message_get_attribute(msg_, i);
    if (isDirectionKey(a->key)) return directionFromString(str(a->key));
  }
  return Direction::SendRecv;
}

void Message::setDirection(int index, Direction direction) {
  GstSDPMedia* m = mutableMedia(index);
  // Clears every direction the section has, since direction() returns the first it meets and would
  // otherwise find the old one.
  removeAttributes(m, [](const GstSDPAttribute* a) { return isDirectionKey(a->key); });
  gst_sdp_media_add_attribute(m, toString(direction).toUtf8().constData(), "");
}

void Message::setAllDirections(Direction direction) {
  // A session-level direction would still apply to sections that lose their own; it goes.
  for (int i = int(gst_sdp_message_attributes_len(msg_)) - 1; i >= 0; --i) {
    if (isDirectionKey(gst_sdp_message_get_attribute(msg_, guint(i))->key)) {
      gst_sdp_message_remove_attribute(msg_, guint(i));
    }
  }
  // Other kinds, such as a data channel section, keep their own attributes. With the session-level
  // direction gone, one without its own now reads as sendrecv.
  for (int i = 0; i < mediaCount(); ++i) {
    const QString k = kind(i);
    if (k == QLatin1String("audio") || k == QLatin1String("video")) setDirection(i, direction);
  }
}

QString Message::iceUfrag(int index) const {
  return mediaOrSessionAttribute(index, "ice-ufrag");
}
QString Message::icePwd(int index) const {
  return mediaOrSessionAttribute(index, "ice-pwd");
}
QString Message::fingerprint(int index) const {
  return mediaOrSessionAttribute(index, "fingerprint");
}
QString Message::setup(int index) const {
  return mediaOrSessionAttribute(index, "setup");
}

void Message::setSetup(int index, const QString& role) {
  GstSDPMedia* m = mutableMedia(index);
  removeAttributes(m, [](const GstSDPAttribute* a) { return a->key && !strcmp(a->key, "setup"); });
  gst_sdp_media_add_attribute(m, "setup", role.toUtf8().constData());
}

QList<Codec> Message::codecs(int index) const {
  const GstSDPMedia* m = media(index);
  QList<Codec> out;
  for (guint f = 0; f < gst_sdp_media_formats_len(m); ++f) {
    bool ok = false;
    const int pt = str(gst_sdp_media_get_format(m, f)).toInt(&ok);
    // Formats that are not numbers, such as a data channel's "webrtc-datachannel", are skipped, so
    // such a section yields an empty list.
    if (!ok) continue;
    Codec c;
    c.payloadType = pt;
    for (guint i = 0; i < gst_sdp_media_attributes_len(m); ++i) {
      const GstSDPAttribute* a = gst_sdp_media_get_attribute(m, i);
      if (!a->key || leadingPayloadType(a->value) != pt) continue;
      // Drops the payload type: "111 minptime=10" leaves "minptime=10".
      const QString rest = str(a->value).section(QLatin1Char(' '), 1).trimmed();
      if (!strcmp(a->key, "rtpmap")) {
        const QStringList parts = rest.split(QLatin1Char('/'));
        c.name = parts.value(0);
        c.clockRate = parts.value(1).toInt();
        // The third part is optional: "opus/48000/2" gives 2 channels, "PCMU/8000" gives 1.
        c.channels = parts.size() > 2 ? parts.value(2).toInt() : 1;
      } else if (!strcmp(a->key, "fmtp")) {
        c.fmtp = rest;
      }
    }
    // The name is still empty when no rtpmap matched. Types 0 and 8 are filled in, keeping any
    // fmtp found; other unmapped types are left out.
    if (c.name.isEmpty()) {
      // Static payload types may come without a map line.
      if (pt == 0)
        c = {QStringLiteral("PCMU"), 0, 8000, 1, c.fmtp};
      else if (pt == 8)
        c = {QStringLiteral("PCMA"), 8, 8000, 1, c.fmtp};
      else
        continue;
    }
    out << c;
  }
  return out;
}

void Message::setCodecs(int index, const QList<Codec>& codecs) {
  GstSDPMedia* m = mutableMedia(index);
  // Per-codec attributes go with the old formats, as they refer to payload types that may no
  // longer be listed. The rest, such as mid and candidates, stays.
  removeAttributes(m, [](const GstSDPAttribute* a) {
    return a->key && (!strcmp(a->key, "rtpmap") || !strcmp(a->key, "fmtp") || !strcmp(a->key, "rtcp-fb"));
  });
  while (gst_sdp_media_formats_len(m) > 0) gst_sdp_media_remove_format(m, 0);
  for (const Codec& c : codecs) {
    const QByteArray pt = QByteArray::number(c.payloadType);
    gst_sdp_media_add_format(m, pt.constData());
    QByteArray map = pt + ' ' + c.name.toUtf8() + '/' + QByteArray::number(c.clockRate);
    // One channel is the default and is not written: opus becomes "111 opus/48000/2", PCMU "0
    // PCMU/8000".
    if (c.channels > 1) map += '/' + QByteArray::number(c.channels);
    gst_sdp_media_add_attribute(m, "rtpmap", map.constData());
    if (!c.fmtp.isEmpty()) gst_sdp_media_add_attribute(m, "fmtp", (pt + ' ' + c.fmtp.toUtf8()).constData());
    // A receiver that lost a picture asks for a key frame; our sending branch answers it.
    if (c.isVideo()) gst_sdp_media_add_attribute(m, "rtcp-fb", (pt + " nack pli").constData());
  }
}

QStringList Message::candidates(int index) const {
  QStringList out;
  const GstSDPMedia* m = media(index);
  for (guint i = 0; i < gst_sdp_media_attributes_len(m); ++i) {
    const GstSDPAttribute* a = gst_sdp_media_get_attribute(m, i);
    // The parser splits key and value at the colon, so the prefix is put back here;
    // setCandidates() takes it off again.
    if (a->key && !strcmp(a->key, "candidate")) out << QStringLiteral("candidate:") + str(a->value);
  }
  return out;
}

bool Message::hasEndOfCandidates(int index) const {
  return gst_sdp_media_get_attribute_val(media(index), "end-of-candidates") != nullptr;
}

void Message::setCandidates(int index, const QStringList& candidates, bool endOfCandidates) {
  GstSDPMedia* m = mutableMedia(index);
  removeAttributes(m, [](const GstSDPAttribute* a) {
    return a->key && (!strcmp(a->key, "candidate") || !strcmp(a->key, "end-of-candidates"));
  });
  for (const QString& c : candidates) {
    QString value = c;
    // Accepts a full "a=candidate:..." line, a "candidate:..." value or the bare value. The "a="
    // must go first, or the second prefix would not be at the start.
    if (value.startsWith(QLatin1String("a="))) value.remove(0, 2);
    if (value.startsWith(QLatin1String("candidate:"))) value.remove(0, 10);
    gst_sdp_media_add_attribute(m, "candidate", value.toUtf8().constData());
  }
  if (endOfCandidates) gst_sdp_media_add_attribute(m, "end-of-candidates", "");
}

QString Message::originSessionId() const {
  return str(gst_sdp_message_get_origin(msg_)->sess_id);
}

quint64 Message::originVersion() const {
  // A version that is not a number reads as 0, so bumpVersion() then writes 1.
  return str(gst_sdp_message_get_origin(msg_)->sess_version).toULongLong();
}

void Message::setOrigin(const QString& sessionId, quint64 version) {
  const GstSDPOrigin* o = gst_sdp_message_get_origin(msg_);
  // The fields are copied first because setting the origin frees the strings `o` points to. Absent
  // ones get neutral defaults, as the line needs all six.
  const QByteArray user = o->username ? QByteArray(o->username) : QByteArrayLiteral("-");
  const QByteArray nettype = o->nettype ? QByteArray(o->nettype) : QByteArrayLiteral("IN");
  const QByteArray addrtype = o->addrtype ? QByteArray(o->addrtype) : QByteArrayLiteral("IP4");
  const QByteArray addr = o->addr ? QByteArray(o->addr) : QByteArrayLiteral("0.0.0.0");
  gst_sdp_message_set_origin(msg_, user.constData(), sessionId.toUtf8().constData(),
                             QByteArray::number(version).constData(), nettype.constData(), addrtype.constData(),
                             addr.constData());
}

void Message::bumpVersion() {
  // The session id stays, which marks the result as a newer description of the same session.
  setOrigin(originSessionId(), originVersion() + 1);
}

QString withRejectedSections(const QString& answer, const Message& offer) {
  auto mine = Message::parse(answer);
  // An answer that does not parse, or already covers the offer's sections, is returned untouched.
  if (!mine || mine->mediaCount() >= offer.mediaCount()) return answer;
  QString out = answer;
  if (!out.endsWith(QLatin1String("\r\n"))) out += QLatin1String("\r\n");
  // Answer sections pair with offer sections by position, so only the tail is filled in: with one
  // section answered out of three, indexes 1 and 2 are appended.
  for (int i = mine->mediaCount(); i < offer.mediaCount(); ++i) {
    const GstSDPMedia* m = gst_sdp_message_get_media(offer.raw(), guint(i));
    QString formats;
    for (guint f = 0; f < gst_sdp_media_formats_len(m); ++f)
      formats += QLatin1Char(' ') + str(gst_sdp_media_get_format(m, f));
    // A media line needs at least one format. Each carries its own leading space, which is why the
    // template has none before %3.
    if (formats.isEmpty()) formats = QStringLiteral(" 0");
    out += QStringLiteral("m=%1 0 %2%3\r\nc=IN IP4 0.0.0.0\r\n")
               .arg(offer.kind(i), str(gst_sdp_media_get_proto(m)), formats);
    // Repeats the offer's mid so that the other end can match the refused section to its own.
    if (!offer.mid(i).isEmpty()) out += QStringLiteral("a=mid:") + offer.mid(i) + QStringLiteral("\r\n");
    out += QStringLiteral("a=inactive\r\n");
  }
  return out;
}

}  // namespace tolvane::rtc::sdp

#include "platform/rtc/session_stats.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <QHash>
#include <set>

namespace tolvane::rtc {

namespace {

QString statsCamelCase(const char* dashed) {
  QString out;
  bool upper = false;
  for (const char* p = dashed; *p; ++p) {
    if (*p == '-' || *p == '_') {
      upper = true;
    } else {
      out += upper ? QChar::fromLatin1(*p).toUpper() : QChar::fromLatin1(*p);
      upper = false;
    }
  }
  return out;
}

// The report's name of a field of webrtcbin's statistics. A meter reads the statistics ten times a second,
// and every read names the same few hundred fields again: each is spelled once per thread.
const QString& statsKey(GQuark field) {
  thread_local QHash<GQuark, QString> names;
  auto it = names.find(field);
  if (it == names.end()) it = names.insert(field, statsCamelCase(g_quark_to_string(field)));
  return *it;
}

QString statsTypeName(int type) {
  switch (type) {
    case GST_WEBRTC_STATS_CODEC:
      return QStringLiteral("codec");
    case GST_WEBRTC_STATS_INBOUND_RTP:
      return QStringLiteral("inbound-rtp");
    case GST_WEBRTC_STATS_OUTBOUND_RTP:
      return QStringLiteral("outbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP:
      return QStringLiteral("remote-inbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP:
      return QStringLiteral("remote-outbound-rtp");
    case GST_WEBRTC_STATS_CSRC:
      return QStringLiteral("csrc");
    case GST_WEBRTC_STATS_PEER_CONNECTION:
      return QStringLiteral("peer-connection");
    case GST_WEBRTC_STATS_DATA_CHANNEL:
      return QStringLiteral("data-channel");
    case GST_WEBRTC_STATS_STREAM:
      return QStringLiteral("stream");
    case GST_WEBRTC_STATS_TRANSPORT:
      return QStringLiteral("transport");
    case GST_WEBRTC_STATS_CANDIDATE_PAIR:
      return QStringLiteral("candidate-pair");
    case GST_WEBRTC_STATS_LOCAL_CANDIDATE:
      return QStringLiteral("local-candidate");
    case GST_WEBRTC_STATS_REMOTE_CANDIDATE:
      return QStringLiteral("remote-candidate");
    case GST_WEBRTC_STATS_CERTIFICATE:
      return QStringLiteral("certificate");
    default:
      return QStringLiteral("unknown");
  }
}

QVariant statsValue(const GValue* v) {
  if (G_VALUE_HOLDS_STRING(v)) return QString::fromUtf8(g_value_get_string(v));
  if (G_VALUE_HOLDS_UINT(v)) return qulonglong(g_value_get_uint(v));
  if (G_VALUE_HOLDS_INT(v)) return qlonglong(g_value_get_int(v));
  if (G_VALUE_HOLDS_UINT64(v)) return qulonglong(g_value_get_uint64(v));
  if (G_VALUE_HOLDS_INT64(v)) return qlonglong(g_value_get_int64(v));
  if (G_VALUE_HOLDS_DOUBLE(v)) return g_value_get_double(v);
  if (G_VALUE_HOLDS_BOOLEAN(v)) return bool(g_value_get_boolean(v));
  if (G_VALUE_HOLDS_ENUM(v)) return qlonglong(g_value_get_enum(v));
  return {};
}

}  // namespace

StatsReports SessionStats::read(const GstStructure* reply, std::optional<double> receivedLevel,
                                const QList<Source>& sources) {
  StatsReports reports;
  if (reply) {
    const int n = gst_structure_n_fields(reply);
    for (int i = 0; i < n; ++i) {
      const GValue* v = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, guint(i)));
      // The type's function, not GST_VALUE_HOLDS_STRUCTURE's variable: the media libraries are loaded on first
      // use, and only their functions can be reached before that.
      if (!v || !G_VALUE_HOLDS(v, gst_structure_get_type())) continue;
      const GstStructure* st = gst_value_get_structure(v);
      StatsReport r;
      GstWebRTCStatsType type{};
      gst_structure_get(st, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr);
      r.type = statsTypeName(int(type));
      r.id = QString::fromUtf8(gst_structure_get_string(st, "id"));
      gst_structure_foreach(
          st,
          [](GQuark field, const GValue* value, gpointer data) -> gboolean {
            static const GQuark typeField = g_quark_from_static_string("type");
            static const GQuark idField = g_quark_from_static_string("id");
            if (field == typeField || field == idField) return TRUE;
            const QVariant v = statsValue(value);
            if (v.isValid()) static_cast<StatsReport*>(data)->values.insert(statsKey(field), v);
            return TRUE;
          },
          &r);
      if (r.type == QLatin1String("inbound-rtp") || r.type == QLatin1String("outbound-rtp")) {
        r.values.insert(QStringLiteral("kind"), QStringLiteral("audio"));
        r.values.insert(QStringLiteral("mediaType"), QStringLiteral("audio"));
      }
      if (r.type == QLatin1String("inbound-rtp") && receivedLevel) {
        r.values.insert(QStringLiteral("audioLevel"), *receivedLevel);
      }
      reports << r;
    }
  }
  keepInboundReports(reports);
  for (const Source& s : sources) {
    StatsReport r;
    r.type = QStringLiteral("media-source");
    r.id = QStringLiteral("media-source-%1").arg(s.section);
    r.values = {{QStringLiteral("kind"), s.track->kind()}, {QStringLiteral("trackIdentifier"), s.track->id()}};
    if (s.level) r.values.insert(QStringLiteral("audioLevel"), *s.level);
    reports << r;
  }
  return reports;
}

// The RTP session drops a far end that said goodbye (an RTCP BYE) or went quiet for a few seconds, and
// webrtcbin's report of what was received from it goes too. A stream once received stays reported, with the
// counts it reached and no level, so a far end that vanished reads as a flat count, not as no count at all.
void SessionStats::keepInboundReports(StatsReports& reports) {
  std::set<QString> present;
  for (const StatsReport& r : reports) {
    if (r.type != QLatin1String("inbound-rtp")) continue;
    inboundReports_[r.id] = r;
    present.insert(r.id);
  }
  for (const auto& [id, last] : inboundReports_) {
    if (present.count(id)) continue;
    StatsReport kept = last;
    kept.values.insert(QStringLiteral("audioLevel"), 0.0);
    reports << kept;
  }
}

}  // namespace tolvane::rtc

#include "services/desktop_call_bubble/call_bubble_snapshot.h"

#include <nlohmann/json.hpp>

#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tolvane {
namespace {

// One reader and writer per field, in the fixed order of the map form.
template <typename F>
void forEachField(F&& f, auto& s) {
  f("visible", s.visible);
  f("incoming", s.incoming);
  f("heading", s.heading);
  f("displayName", s.displayName);
  f("number", s.number);
  f("statusText", s.statusText);
  f("showNumber", s.showNumber);
  f("cannotAnswer", s.cannotAnswer);
  f("silenced", s.silenced);
  f("isMuted", s.isMuted);
  f("isOnHold", s.isOnHold);
  f("isSpeakerOn", s.isSpeakerOn);
  f("isOutgoing", s.isOutgoing);
  f("fromHeading", s.fromHeading);
  f("durationSeconds", s.durationSeconds);
  f("networkQualityBars", s.networkQualityBars);
  f("micLevel", s.micLevel);
  f("waitingCallerName", s.waitingCallerName);
  f("waitingCallerNumber", s.waitingCallerNumber);
}

[[noreturn]] void wrongKind(const char* key) {
  throw std::invalid_argument(std::string("call bubble snapshot: wrong kind of value for ") + key);
}

bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

bool isNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
      return true;
    default:
      return false;
  }
}

struct Reader {
  const QVariantMap& map;

  void operator()(const char* key, bool& out) const {
    const QVariant v = map.value(QLatin1String(key));
    out = v.typeId() == QMetaType::Bool && v.toBool();
  }
  void operator()(const char* key, QString& out) const {
    const QVariant v = map.value(QLatin1String(key));
    if (isNull(v)) out.clear();
    else if (v.typeId() == QMetaType::QString) out = v.toString();
    else wrongKind(key);
  }
  void operator()(const char* key, std::optional<QString>& out) const {
    const QVariant v = map.value(QLatin1String(key));
    if (isNull(v)) out.reset();
    else if (v.typeId() == QMetaType::QString) out = v.toString();
    else wrongKind(key);
  }
  // Truncated toward zero; a value beyond the field's range is taken as its nearest end, which the clamps
  // below make harmless.
  double number(const char* key) const {
    const QVariant v = map.value(QLatin1String(key));
    if (isNull(v)) return 0;
    if (!isNumber(v)) wrongKind(key);
    const double d = v.toDouble();
    if (!std::isfinite(d)) wrongKind(key);
    return std::trunc(d);
  }
  void operator()(const char* key, qint64& out) const {
    out = static_cast<qint64>(std::clamp(number(key), -9.0e18, 9.0e18));
  }
  void operator()(const char* key, int& out) const {
    out = static_cast<int>(std::clamp(number(key), -1.0e9, 1.0e9));
  }
};

}  // namespace

const CallBubbleSnapshot& CallBubbleSnapshot::hidden() {
  static const CallBubbleSnapshot value;
  return value;
}

QVariantMap CallBubbleSnapshot::toJson() const {
  QVariantMap map;
  forEachField(
      [&](const char* key, const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::optional<QString>>)
          map.insert(QLatin1String(key), value ? QVariant(*value) : QVariant::fromValue(nullptr));
        else
          map.insert(QLatin1String(key), QVariant::fromValue(value));
      },
      *this);
  return map;
}

QString CallBubbleSnapshot::toJsonText() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  forEachField(
      [&](const char* key, const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::optional<QString>>)
          json[key] = value ? nlohmann::ordered_json(value->toStdString()) : nlohmann::ordered_json(nullptr);
        else if constexpr (std::is_same_v<T, QString>)
          json[key] = value.toStdString();
        else
          json[key] = value;
      },
      *this);
  return QString::fromStdString(json.dump());
}

CallBubbleSnapshot CallBubbleSnapshot::fromJson(const QVariantMap& map) {
  CallBubbleSnapshot s;
  forEachField(Reader{map}, s);
  s.networkQualityBars = std::clamp(s.networkQualityBars, 0, 3);
  s.micLevel = std::clamp(s.micLevel, 0, 100);
  return s;
}

}  // namespace tolvane

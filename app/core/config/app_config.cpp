/*
 * Finds the configuration file, turns its JSON into an AppConfig and holds the configuration in
 * force in one static object. An unreadable file or one that is not a JSON object fails at once,
 * whereas faults in single fields are gathered into a list, so the user sees them together. load()
 * only returns its result; it takes effect when it is passed to setCurrent().
 */
#include "core/config/app_config.h"

#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace tolvane {
namespace {

using Json = nlohmann::ordered_json;

// Until setCurrent() is called this holds a default AppConfig: empty addresses and the default
// ports.
AppConfig& storage() {
  static AppConfig config;
  return config;
}

// A value of another type reads as empty, just like an absent key, so a required field holding a
// number is reported as missing.
QString text(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// An absent or null key takes the fallback silently. A present but unusable one, such as 0, 70000,
// 4443.0 or "4443", also adds a problem, so the fallback returned with it never reaches a loaded
// configuration.
int port(const Json& object, const char* key, int fallback, QStringList& problems, const QString& where) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  if (!it->is_number_integer() || it->get<long long>() < 1 || it->get<long long>() > 65535) {
    problems << QStringLiteral("%1 must be a port number between 1 and 65535").arg(where);
    return fallback;
  }
  return it->get<int>();
}

void requireOrigin(const QString& value, const QString& key, QStringList& problems) {
  if (value.isEmpty()) {
    problems << QStringLiteral("%1 is missing").arg(key);
    return;
  }
  const QUrl url(value, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
    problems << QStringLiteral("%1 must be an https:// address (got \"%2\")").arg(key, value);
}

}  // namespace

QString AppConfig::locate(const QStringList& arguments) {
  const qsizetype i = arguments.indexOf(QStringLiteral("--config"));
  // A trailing `--config` with no path after it is passed over, and the search goes on with the
  // environment variable. The path is not checked here; load() reports a file that does not exist.
  if (i >= 0 && i + 1 < arguments.size()) return arguments.at(i + 1);
  const QString fromEnv = qEnvironmentVariable("TOLVANE_CONFIG");
  if (!fromEnv.isEmpty()) return fromEnv;
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/tolvane/config.json");
}

std::optional<AppConfig> AppConfig::load(const QString& path, QString* error) {
  auto fail = [&](const QString& message) -> std::optional<AppConfig> {
    if (error) *error = message;
    return std::nullopt;
  };
  QFile file(path);
  if (!file.exists())
    return fail(QStringLiteral("No configuration file at %1. Create it (see the README) or pass --config <file>.").arg(path));
  if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("Cannot read the configuration file %1: %2").arg(path, file.errorString()));
  // With exceptions turned off, a syntax error comes back as a discarded value, which the next
  // check catches. That check must also precede the value() calls below, as they throw on anything
  // but an object.
  const Json json = Json::parse(file.readAll().toStdString(), nullptr, false);
  if (json.is_discarded() || !json.is_object())
    return fail(QStringLiteral("The configuration file %1 is not a JSON object.").arg(path));

  QStringList problems;
  AppConfig c;
  c.sourcePath = path;
  c.backendOrigin = text(json, "backend_origin");
  c.meetingsOrigin = text(json, "meetings_origin");
  c.mediaOrigin = text(json, "media_origin");
  c.stagingMeetingsHost = text(json, "staging_meetings_host");
  requireOrigin(c.backendOrigin, QStringLiteral("backend_origin"), problems);
  requireOrigin(c.meetingsOrigin, QStringLiteral("meetings_origin"), problems);
  requireOrigin(c.mediaOrigin, QStringLiteral("media_origin"), problems);

  // A section that is absent or not an object has no keys to find, so its fields read as empty or
  // take their defaults.
  const Json sip = json.value("sip", Json::object());
  c.sipWsHost = text(sip, "ws_host");
  if (c.sipWsHost.isEmpty()) problems << QStringLiteral("sip.ws_host is missing");
  c.sipWsPort = port(sip, "ws_port", 4443, problems, QStringLiteral("sip.ws_port"));

  const Json turn = json.value("turn", Json::object());
  c.turnHost = text(turn, "host");
  // Must follow the reading of sipWsHost. If both hosts are missing, only sip.ws_host is reported.
  if (c.turnHost.isEmpty()) c.turnHost = c.sipWsHost;
  c.turnPort = port(turn, "port", 3478, problems, QStringLiteral("turn.port"));
  // An absent username or credential stays empty and adds no problem; the same goes for the
  // firebase fields below.
  c.turnUsername = text(turn, "username");
  c.turnCredential = text(turn, "credential");

  const Json fb = json.value("firebase", Json::object());
  c.firebase = {text(fb, "api_key"), text(fb, "app_id"), text(fb, "project_id"),
                text(fb, "messaging_sender_id"), text(fb, "auth_domain"), text(fb, "storage_bucket")};

  c.extraCaCertificates = text(json, "extra_ca_certificates");
  if (!c.extraCaCertificates.isEmpty() && !QFile::exists(c.extraCaCertificates))
    problems << QStringLiteral("extra_ca_certificates names a file that does not exist: %1").arg(c.extraCaCertificates);

  // All or nothing: a single problem discards the whole configuration, so callers never see a
  // partly valid one.
  if (!problems.isEmpty())
    return fail(QStringLiteral("The configuration file %1 is incomplete:\n- %2").arg(path, problems.join(QStringLiteral("\n- "))));
  return c;
}

const AppConfig& AppConfig::current() { return storage(); }

// Assigns into the same object, so references obtained earlier from current() stay valid and show
// the new values.
void AppConfig::setCurrent(const AppConfig& config) { storage() = config; }

}  // namespace tolvane

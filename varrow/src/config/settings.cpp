/*
 * Copies acceptable values from a source record into a target through two ordered tables of named
 * checks, then derives what a user agent needs beyond them. load runs the mandatory table first,
 * whose entries throw ConfigurationError, then the optional one, whose entries pass over an unfit
 * value. loadUaConfiguration has to call load before its own steps, because they dereference the
 * URI that the mandatory checks guarantee. The transport is built next, since the Contact's
 * transport parameter may be read from its socket.
 */
#include "varrow/config/settings.h"

#include "base/random.h"
#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/message/grammar.h"
#include "varrow/transports/socket_transport.h"
#include "varrow/utils/sip_utils.h"


#include <algorithm>
#include <cctype>
#include <functional>
#include <utility>

namespace varrow {
namespace {

using Check = std::function<void(const Settings&, Settings&)>;

// The prefix must be given in lower case, because only the characters of the text are lowered:
// "SIP:a" matches "sip:", but a prefix of "SIP:" would match nothing.
bool startsWithNoCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

bool parses(const std::string& text, std::string_view rule) { return !Grammar::parse(text, rule).isFailureMarker(); }

// A null socket becomes a JSON null, so the error text shows which position in the list was empty.
nlohmann::json socketsJson(const std::vector<std::shared_ptr<VarrowSocketInterface>>& sockets) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& socket : sockets) list.push_back(socket ? nlohmann::json(socket->sip_uri().toStdString()) : nlohmann::json());
  return list;
}

// A vector keeps the checks in written order, which decides the parameter an error names when
// several are missing: sockets, then uri, then transport type.
const std::vector<std::pair<std::string, Check>>& mandatoryChecks() {
  static const std::vector<std::pair<std::string, Check>> checks = {
      {"sockets",
       [](const Settings& src, Settings& dst) {
         // An absent list is reported as "Missing parameter: sockets", while an empty one fails
         // the test below and is reported as an invalid value [].
         if (!src.sockets) throw ConfigurationError(QStringLiteral("sockets"));
         const auto& sockets = *src.sockets;
         const bool valid = !sockets.empty() && std::none_of(sockets.begin(), sockets.end(), [](const auto& s) { return !s; });
         if (!valid) throw ConfigurationError(QStringLiteral("sockets"), socketsJson(sockets));
         dst.sockets = sockets;
       }},
      {"uri",
       [](const Settings& src, Settings& dst) {
         // A URI already in the target satisfies the check, so a source without one leaves it in
         // place.
         if (!src.uri) {
           if (!dst.uri) throw ConfigurationError(QStringLiteral("uri"));
           return;
         }
         // The scheme is set on the clone, not on the URI object the source holds.
         auto uri = src.uri->clone();
         if (!startsWithNoCase(uri->toString(), "sip:")) uri->setScheme("sip");
         dst.uri = uri;
       }},
      {"transport_type",
       [](const Settings& src, Settings& dst) {
         if (!src.transport_type && !dst.transport_type) throw ConfigurationError(QStringLiteral("transport type"));
         if (src.transport_type) dst.transport_type = src.transport_type;
       }},
  };
  return checks;
}

// Some entries ignore the source and write a constant, such as 2 for the minimum recovery interval
// or 500 for ICE gathering, so a value set there does not survive a load.
const std::vector<std::pair<std::string, Check>>& optionalChecks() {
  static const std::vector<std::pair<std::string, Check>> checks = {
      {"authorization_user",
       [](const Settings& src, Settings& dst) {
         // The grammar rule covers the quotes too, so alice is tested as "alice" in double quotes
         // but stored without them.
         if (src.authorization_user && parses("\"" + *src.authorization_user + "\"", "quoted_string"))
           dst.authorization_user = src.authorization_user;
       }},
      {"user_agent", [](const Settings&, Settings& dst) { dst.user_agent = "varrow v0.5.3"; }},
      {"connection_recovery_max_interval",
       [](const Settings& src, Settings& dst) {
         // Zero and negative numbers count as not given, and the target keeps its own value.
         if (src.connection_recovery_max_interval > 0)
           dst.connection_recovery_max_interval = src.connection_recovery_max_interval;
       }},
      {"connection_recovery_min_interval", [](const Settings&, Settings& dst) { dst.connection_recovery_min_interval = 2; }},
      {"contact_uri",
       [](const Settings& src, Settings& dst) {
         if (src.contact_uri) dst.contact_uri = src.contact_uri->clone();
       }},
      {"display_name",
       [](const Settings& src, Settings& dst) {
         if (src.display_name) dst.display_name = src.display_name;
       }},
      {"instance_id",
       [](const Settings& src, Settings& dst) {
         if (!src.instance_id) return;
         std::string id = *src.instance_id;
         // The five characters of "uuid:" are cut in either letter case, so the id is tested and
         // stored bare.
         if (startsWithNoCase(id, "uuid:")) id = id.substr(5);
         if (parses(id, "uuid")) dst.instance_id = id;
       }},
      {"no_answer_timeout",
       [](const Settings& src, Settings& dst) {
         if (src.no_answer_timeout > 0) dst.no_answer_timeout = src.no_answer_timeout;
       }},
      {"session_timers", [](const Settings&, Settings& dst) { dst.session_timers = true; }},
      {"session_timers_refresh_method",
       [](const Settings& src, Settings& dst) {
         if (src.session_timers_refresh_method == SipMethod::INVITE || src.session_timers_refresh_method == SipMethod::UPDATE)
           dst.session_timers_refresh_method = src.session_timers_refresh_method;
       }},
      {"password",
       [](const Settings& src, Settings& dst) {
         if (src.password) dst.password = src.password;
       }},
      {"realm",
       [](const Settings& src, Settings& dst) {
         if (src.realm) dst.realm = src.realm;
       }},
      {"ha1",
       [](const Settings& src, Settings& dst) {
         if (src.ha1) dst.ha1 = src.ha1;
       }},
      {"register",
       [](const Settings& src, Settings& dst) {
         if (src.register_) dst.register_ = src.register_;
       }},
      {"register_expires",
       [](const Settings& src, Settings& dst) {
         if (src.register_expires > 0) dst.register_expires = src.register_expires;
       }},
      {"registrar_server",
       [](const Settings& src, Settings& dst) {
         if (!src.registrar_server) return;
         std::string text = *src.registrar_server;
         // The scheme is added only for parsing: "example.com" is parsed as "sip:example.com",
         // while registrar_server keeps the text as given.
         if (!startsWithNoCase(text, "sip:")) text = "sip:" + text;
         auto uri = URI::parse(text);
         // A registrar address names a server, so one with a user part is refused. Both registrar
         // fields then stay as they were, and loadUaConfiguration can fall back to the account's
         // URI.
         if (!uri || uri->user()) return;
         dst.registrar_server = src.registrar_server;
         dst.registrar_server_uri = uri;
       }},
      {"register_extra_headers",
       [](const Settings& src, Settings& dst) {
         if (src.register_extra_headers) dst.register_extra_headers = src.register_extra_headers;
       }},
      {"register_extra_contact_uri_params",
       [](const Settings& src, Settings& dst) {
         if (src.register_extra_contact_uri_params) dst.register_extra_contact_uri_params = src.register_extra_contact_uri_params;
       }},
      {"use_preloaded_route", [](const Settings&, Settings& dst) { dst.use_preloaded_route = false; }},
      {"dtmf_mode", [](const Settings&, Settings& dst) { dst.dtmf_mode = DtmfMode::INFO; }},
      {"ice_gathering_timeout", [](const Settings&, Settings& dst) { dst.ice_gathering_timeout = 500; }},
      {"log_call_statistics", [](const Settings&, Settings& dst) { dst.log_call_statistics = false; }},
  };
  return checks;
}

// The position does not move after an erase, so what slides into place is tested again:
// "sip:sip:host" becomes "host".
std::string removeSipSchemes(std::string text) {
  for (std::size_t at = 0; at + 4 <= text.size();) {
    if (startsWithNoCase(text.substr(at, 4), "sip:")) {
      text.erase(at, 4);
    } else {
      ++at;
    }
  }
  return text;
}

}  // namespace

// The top-level name .invalid is reserved and never resolves. No check copies via_host, so a
// loaded configuration has its own random name until a configured contact URI replaces it.
Settings::Settings() : via_host(createRandomToken(12) + ".invalid") {}

// The ";ob" parameter goes inside the angle brackets, and only when outbound is set and the GRUU
// for the chosen mode is absent. A public contact sip:a@h then gives <sip:a@h;ob>; without a URI
// the address part is empty.
std::string Contact::toString() const {
  std::string address;
  bool gruuAbsent = false;
  if (anonymous) {
    gruuAbsent = !tempGruu;
    address = tempGruu ? *tempGruu : std::string("sip:anonymous@anonymous.invalid;transport=ws");
  } else {
    gruuAbsent = !pubGruu;
    address = pubGruu ? *pubGruu : (uri ? uri->toString() : std::string());
  }
  return "<" + address + (outbound && gruuAbsent ? ";ob" : "") + ">";
}

void load(const Settings& source, Settings& target) {
  try {
    for (const auto& [key, check] : mandatoryChecks()) {
      logger().i(QStringLiteral("Check mandatory parameter => %1.").arg(QString::fromStdString(key)));
      check(source, target);
    }
    for (const auto& [key, check] : optionalChecks()) {
      logger().d(QStringLiteral("Check optional parameter => %1.").arg(QString::fromStdString(key)));
      check(source, target);
    }
  } catch (const std::exception& error) {
    logger().e(QStringLiteral("Failed to load config: ") + QString::fromUtf8(error.what()));
    // Rethrows the same exception with its type intact. The target may be half filled by then: a
    // failing uri check leaves the sockets already stored.
    throw;
  }
}

LoadedConfiguration loadUaConfiguration(const Settings& source) {
  LoadedConfiguration loaded;
  Settings& c = loaded.configuration;
  load(source, c);

  // Covers both an id that was not given and one that failed the uuid rule; each such load draws a
  // new id.
  if (!c.instance_id) c.instance_id = base::randomUuidText().toStdString();
  c.call_id_prefix = createRandomToken(5);
  {
    auto withoutUser = c.uri->clone();
    withoutUser->setUser(std::nullopt);
    c.hostport_params = removeSipSchemes(withoutUser->toString());
  }
  // A separate copy, because the error path below still needs the list to describe what was
  // refused.
  const auto sockets = c.sockets.value_or(std::vector<std::shared_ptr<VarrowSocketInterface>>{});
  try {
    loaded.transport = std::make_unique<SocketTransport>(
        sockets, std::map<QString, int>{{QStringLiteral("max_interval"), static_cast<int>(c.connection_recovery_max_interval)},
                                        {QStringLiteral("min_interval"), static_cast<int>(c.connection_recovery_min_interval)}});
  } catch (const std::exception& error) {
    logger().e(QStringLiteral("Failed to _loadConfig: ") + QString::fromUtf8(error.what()));
    // Whatever the constructor threw is logged, then replaced by a configuration error, so callers
    // see one error kind for unusable sockets.
    throw ConfigurationError(QStringLiteral("sockets"), socketsJson(sockets));
  }
  c.sockets.reset();

  if (!c.authorization_user) c.authorization_user = c.uri->user();
  // Without an accepted registrar the account's own domain is used, stripped of user, parameters
  // and headers.
  if (!c.registrar_server_uri) {
    auto registrar = c.uri->clone();
    registrar->setUser(std::nullopt);
    registrar->clearParams();
    registrar->clearHeaders();
    c.registrar_server_uri = registrar;
  }
  // The default 60 becomes 60000. A loaded configuration must not be used as the source of another
  // load, as the value would be multiplied again.
  c.no_answer_timeout *= 1000;

  std::string transportName = c.transport_type == TransportType::TCP ? "TCP" : "WS";
  // For anything but TCP the name comes from the socket itself, so the Contact parameter agrees
  // with what the socket reports for Via.
  if (transportName == "WS") transportName = loaded.transport->socket()->via_transport().toStdString();

  if (!c.contact_uri) {
    ValueMap params;
    params.set("transport", Value(transportName));
    c.contact_uri = std::make_shared<URI>("sip", createRandomToken(8), c.via_host, std::nullopt, &params);
  } else {
    // Either branch leaves via_host equal to the host of the contact URI.
    c.via_host = c.contact_uri->host();
  }
  loaded.contact = Contact{std::nullopt, std::nullopt, false, false, c.contact_uri};
  return loaded;
}

}  // namespace varrow

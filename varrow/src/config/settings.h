#pragma once

// The configuration of one user agent: the record the facade fills, the checks that copy its acceptable
// values into the user agent's own copy, and the values derived afterwards (contact, Via host, Call-ID
// prefix, instance id, the transport).

#include "varrow/transports/varrow_socket_interface.h"
#include "varrow/uri/uri.h"
#include "varrow/utils/sip_method.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varrow {

class SocketTransport;

enum class TransportType { TCP, WS };
enum class DtmfMode { INFO, RFC2833 };

struct Settings {
  Settings();

  std::optional<std::string> authorization_user;
  std::optional<std::string> password;
  std::optional<std::string> realm;
  std::optional<std::string> ha1;
  std::optional<std::string> display_name;
  std::shared_ptr<URI> uri;
  std::shared_ptr<URI> contact_uri;
  std::string user_agent = "varrow v0.5.3";
  std::optional<std::string> instance_id;
  bool use_preloaded_route = false;
  bool session_timers = true;
  SipMethod session_timers_refresh_method = SipMethod::UPDATE;
  // Seconds as given; milliseconds in the user agent's copy after the load.
  std::int64_t no_answer_timeout = 60;
  std::optional<bool> register_;
  std::int64_t register_expires = 600;
  // As given (a text, "sip:" optional), and the URI the load made of it.
  std::optional<std::string> registrar_server;
  std::shared_ptr<URI> registrar_server_uri;
  std::optional<std::vector<std::string>> register_extra_headers;
  std::optional<std::map<std::string, std::string>> register_extra_contact_uri_params;
  DtmfMode dtmf_mode = DtmfMode::INFO;
  std::optional<TransportType> transport_type;
  // Absent (no list given) differs from an empty list.
  std::optional<std::vector<std::shared_ptr<VarrowSocketInterface>>> sockets =
      std::vector<std::shared_ptr<VarrowSocketInterface>>{};
  std::int64_t connection_recovery_max_interval = 30;
  std::int64_t connection_recovery_min_interval = 2;
  std::string via_host;
  std::optional<std::string> call_id_prefix;
  std::optional<std::string> hostport_params;
  std::int64_t ice_gathering_timeout = 500;
  bool log_call_statistics = false;
};

// Whether the user agent sends REGISTER on each transport connect.
struct DynamicSettings {
  bool register_ = false;
};

struct Contact {
  std::optional<std::string> pubGruu;
  std::optional<std::string> tempGruu;
  bool anonymous = false;
  bool outbound = false;
  std::shared_ptr<URI> uri;

  std::string toString() const;
};

// Runs the mandatory checks (throwing ConfigurationError) and then the optional ones (which leave a value
// that does not pass at the target's default).
void load(const Settings& source, Settings& target);

struct LoadedConfiguration {
  Settings configuration;
  std::unique_ptr<SocketTransport> transport;
  Contact contact;
};

// The user agent's configuration load: `load` into fresh settings, then the derived values and the
// transport over the configured sockets (whose callbacks the user agent then sets).
LoadedConfiguration loadUaConfiguration(const Settings& source);

}  // namespace varrow

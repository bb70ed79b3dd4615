/*
 * Checks how the settings a caller supplies become the configuration the stack runs on. The table
 * tests start from validSource(), change one thing, run load() into a fresh target and look at the
 * exception or at the target. A mandatory value that is missing or invalid throws, while an
 * optional value that fails its check leaves the default in place. loadUaConfiguration() goes
 * further and derives the contact, registrar, identifiers and transport, and the last test covers
 * the text form of a contact.
 */
#include "varrow/config/settings.h"

#include "varrow/core/errors.h"
#include "fake_socket.h"
#include "log_capture.h"
#include "varrow/transports/socket_transport.h"

#include <gtest/gtest.h>

#include <functional>

namespace varrow {
namespace {

using test::FakeSocket;

// Holds just the three values load() insists on. Every call makes a new socket and a new list, so
// a case that clears or extends the list cannot disturb the next one.
Settings validSource() {
  Settings s;
  s.sockets = std::vector<std::shared_ptr<VarrowSocketInterface>>{std::make_shared<FakeSocket>("sip.example.com")};
  s.uri = URI::parse("sip:alice@example.com");
  s.transport_type = TransportType::WS;
  return s;
}

TEST(SettingsLoad, MandatoryValuesAreRequired) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> change;
    QString message;
  };
  // An absent list and an empty one are different errors, hence reset() in one row and clear() in
  // the next. The null socket is appended behind a good one, so the message has to show both: the
  // good one by its SIP URI, the other as null.
  const Case cases[] = {
      {"no socket list", [](Settings& s) { s.sockets.reset(); }, "Missing parameter: sockets"},
      {"empty socket list", [](Settings& s) { s.sockets->clear(); }, "Invalid value [] for parameter \"sockets\""},
      {"null socket", [](Settings& s) { s.sockets->push_back(nullptr); },
       "Invalid value [\"sip:sip.example.com\",null] for parameter \"sockets\""},
      {"no uri", [](Settings& s) { s.uri.reset(); }, "Missing parameter: uri"},
      {"no transport type", [](Settings& s) { s.transport_type.reset(); }, "Missing parameter: transport type"},
  };
  for (const Case& c : cases) {
    Settings source = validSource();
    c.change(source);
    Settings target;
    try {
      load(source, target);
      // Reached only when load() returns normally, so a case that fails to throw is reported by
      // name and the loop goes on.
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const ConfigurationError& error) {
      EXPECT_EQ(error.code(), "CONFIGURATION_ERROR") << c.name;
      EXPECT_EQ(error.message(), c.message) << c.name;
    }
  }
}

TEST(SettingsLoad, OptionalValuesThatDoNotPassKeepTheDefaults) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> change;
    std::function<void(const Settings&)> expect;
  };
  // Not every row is a rejection. Some values are accepted in a normalized form: sips becomes sip,
  // a "UUID:" prefix is cut, a bare registrar host gets a scheme. The others are dropped without
  // an exception, which leaves an optional empty or, for register_expires 0 and -5, the default
  // 600.
  const Case cases[] = {
      {"account URI with upper-case scheme keeps it", [](Settings& s) { s.uri = URI::parse("SIP:alice@example.com"); },
       [](const Settings& t) { EXPECT_EQ(t.uri->scheme(), "sip"); }},
      {"sips account URI becomes sip", [](Settings& s) { s.uri = URI::parse("sips:alice@example.com"); },
       [](const Settings& t) { EXPECT_EQ(t.uri->toString(), "sip:alice@example.com"); }},
      {"uuid prefix is cut", [](Settings& s) { s.instance_id = "UUID:0c8f4d2e-4b9c-4a5e-8f3b-2d1e6a7b9c01"; },
       [](const Settings& t) { EXPECT_EQ(t.instance_id, "0c8f4d2e-4b9c-4a5e-8f3b-2d1e6a7b9c01"); }},
      {"instance id that is no uuid is dropped", [](Settings& s) { s.instance_id = "my-phone"; },
       [](const Settings& t) { EXPECT_FALSE(t.instance_id); }},
      {"registrar without scheme", [](Settings& s) { s.registrar_server = "registrar.example.com"; },
       [](const Settings& t) { EXPECT_EQ(t.registrar_server_uri->toString(), "sip:registrar.example.com"); }},
      {"registrar with a user is ignored", [](Settings& s) { s.registrar_server = "sip:bob@registrar.example.com"; },
       [](const Settings& t) { EXPECT_FALSE(t.registrar_server_uri); }},
      {"register_expires 0 keeps 600", [](Settings& s) { s.register_expires = 0; },
       [](const Settings& t) { EXPECT_EQ(t.register_expires, 600); }},
      {"register_expires negative keeps 600", [](Settings& s) { s.register_expires = -5; },
       [](const Settings& t) { EXPECT_EQ(t.register_expires, 600); }},
      {"authorization user that cannot be quoted", [](Settings& s) { s.authorization_user = std::string("alice\x01"); },
       [](const Settings& t) { EXPECT_FALSE(t.authorization_user); }},
      {"authorization user", [](Settings& s) { s.authorization_user = "alice.1001"; },
       [](const Settings& t) { EXPECT_EQ(t.authorization_user, "alice.1001"); }},
      {"fixed values are not read", [](Settings& s) {
         // These differ from the built-in values on purpose, so that copying any of them from the
         // source would show up in the target.
         s.user_agent = "other";
         s.connection_recovery_min_interval = 9;
         s.dtmf_mode = DtmfMode::RFC2833;
       },
       [](const Settings& t) {
         EXPECT_EQ(t.user_agent, "varrow v0.5.3");
         EXPECT_EQ(t.connection_recovery_min_interval, 2);
         EXPECT_EQ(t.dtmf_mode, DtmfMode::INFO);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings source = validSource();
    c.change(source);
    // A new target for each case, so that what is read afterwards is either the default or the
    // result of this one change.
    Settings target;
    load(source, target);
    c.expect(target);
  }
}

TEST(UaConfiguration, DerivesContactRegistrarAndTransport) {
  Settings source = validSource();
  // The parameter on the account URI shows which derived values keep it: hostport_params does, the
  // registrar URI does not.
  source.uri = URI::parse("sip:alice@example.com;transport=ws");
  auto socket = std::make_shared<FakeSocket>("sip.example.com");
  source.sockets = std::vector<std::shared_ptr<VarrowSocketInterface>>{socket};
  // Given in seconds and stored in milliseconds: 45 becomes 45000.
  source.no_answer_timeout = 45;
  LoadedConfiguration first = loadUaConfiguration(source);
  const Settings& c = first.configuration;
  // The source names no authorization user, so the user part of the account URI is taken.
  EXPECT_EQ(c.authorization_user, "alice");
  EXPECT_EQ(c.registrar_server_uri->toString(), "sip:example.com");
  EXPECT_EQ(c.hostport_params, "example.com;transport=ws");
  EXPECT_EQ(c.no_answer_timeout, 45000);
  EXPECT_EQ(c.call_id_prefix->size(), 5u);
  // 36 characters is the length of a UUID written with its four hyphens.
  EXPECT_EQ(c.instance_id->size(), 36u);
  // The socket list does not stay in the configuration; the socket is reached through the
  // transport, which holds the same object and not a copy.
  EXPECT_FALSE(c.sockets);
  ASSERT_TRUE(first.transport);
  EXPECT_EQ(first.transport->socket(), socket);
  // The contact's transport is the socket's Via token.
  EXPECT_EQ(c.contact_uri->getParam("transport"), "WSS");
  // Without a contact URI in the source, a host ending in ".invalid" is made up, and the contact
  // and the Via header have to agree on it.
  EXPECT_EQ(c.contact_uri->host(), c.via_host);
  EXPECT_TRUE(c.via_host.ends_with(".invalid"));
  EXPECT_EQ(first.contact.toString(), "<" + c.contact_uri->toString() + ">");

  // Loading the same source again must give a new contact user and a new host: they are generated
  // for each load and not kept in the source.
  LoadedConfiguration second = loadUaConfiguration(source);
  EXPECT_NE(second.configuration.contact_uri->user(), c.contact_uri->user());
  EXPECT_NE(second.configuration.via_host, c.via_host);

  // A contact URI supplied by the caller wins, and its host becomes the Via host in place of a
  // generated one.
  source.contact_uri = URI::parse("sip:me@client.example.net;transport=ws");
  LoadedConfiguration given = loadUaConfiguration(source);
  EXPECT_EQ(given.configuration.via_host, "client.example.net");
}

TEST(Contact, TextForm) {
  auto uri = URI::parse("sip:k3j2h1g0@abc.invalid;transport=ws");
  struct Case {
    Contact contact;
    std::string text;
  };
  // The first text, when set, replaces the URI; with the third field true the second text is used
  // instead, or the anonymous address when there is none. The fourth field adds ";ob" only to the
  // plain URI: rows three and four set it as well and show no such parameter.
  const Case cases[] = {
      {{std::nullopt, std::nullopt, false, true, uri}, "<sip:k3j2h1g0@abc.invalid;transport=ws;ob>"},
      {{std::nullopt, std::nullopt, false, false, uri}, "<sip:k3j2h1g0@abc.invalid;transport=ws>"},
      {{"sip:pub@example.com;gr=x", std::nullopt, false, true, uri}, "<sip:pub@example.com;gr=x>"},
      {{std::nullopt, "sip:temp@example.com;gr", true, true, uri}, "<sip:temp@example.com;gr>"},
      {{std::nullopt, std::nullopt, true, false, uri}, "<sip:anonymous@anonymous.invalid;transport=ws>"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.contact.toString(), c.text);
}

}  // namespace
}  // namespace varrow

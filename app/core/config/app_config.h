#pragma once

// The service addresses and keys the application talks to. They come from one JSON file; there is no
// built-in server, so a missing or incomplete file is an error at start.

#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

struct FirebaseOptions {
  QString apiKey;
  QString appId;
  QString projectId;
  QString messagingSenderId;
  QString authDomain;
  QString storageBucket;
  bool operator==(const FirebaseOptions&) const = default;
};

struct AppConfig {
  QString backendOrigin;   // https://host[:port], REST under /api, realtime socket under /socket.io
  QString meetingsOrigin;  // meetings REST under /api and the public /meet/ pages
  QString stagingMeetingsHost;  // a host name whose meeting links are recognised and moved to meetingsOrigin
  QString mediaOrigin;     // object store serving recordings and attachments
  QString sipWsHost;
  int sipWsPort = 4443;
  QString turnHost;  // defaults to the SIP host
  int turnPort = 3478;
  QString turnUsername;
  QString turnCredential;
  FirebaseOptions firebase;
  QString extraCaCertificates;  // optional PEM file of further trusted certificate authorities
  QString sourcePath;           // the file it was read from

  bool operator==(const AppConfig&) const = default;

  // The file in force: `--config <path>` among `arguments`, else $TOLVANE_CONFIG, else
  // <config folder>/tolvane/config.json.
  static QString locate(const QStringList& arguments);
  // Reads and checks a file; on failure `error` says what is wrong in words a user can act on.
  static std::optional<AppConfig> load(const QString& path, QString* error);

  // The configuration the running application uses (set once at start; tests set their own).
  static const AppConfig& current();
  static void setCurrent(const AppConfig& config);
};

}  // namespace tolvane

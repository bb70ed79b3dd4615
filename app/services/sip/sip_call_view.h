#pragma once

// What a SIP call offers for naming its parties: the session's identities and, for a call we received, its
// INVITE. A plain record, so the naming rules read the same from the stack and from tests.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

struct SipRequestView {
  QString requestUri;
  QString requestUriUser;
  QString to;  // the name-addr as text
  QString toUser;
  QString from;
  QString fromDisplayName;
  // Every header in arrival order, each with its raw values.
  QList<std::pair<QString, QStringList>> headers;
  QString raw;

  // The first value of the header, trimmed; header names compare without case. None when missing or empty.
  std::optional<QString> header(const QString& name) const;
  // The raw text up to the blank line that ends the headers: the body (SDP) is never a source of names.
  QString headerSection() const;
};

struct SipCallView {
  QString localIdentity;       // user part of our identity
  QString remoteIdentity;      // user part of the far end's identity
  QString remoteDisplayName;   // display name of the far end's identity
  std::optional<SipRequestView> request;
};

}  // namespace tolvane

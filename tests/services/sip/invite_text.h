#pragma once

// A received INVITE as the naming rules see it, read from its wire text: the request line, the headers up to
// the blank line (folded names kept as they stand) and the far end from its From.

#include "services/sip/incoming_queue_naming.h"
#include "services/sip/remote_identity.h"

#include <QStringList>

#include <algorithm>

namespace tolvane::test {

inline SipCallView inviteCall(const QString& raw, const QString& localUser = QStringLiteral("201")) {
  SipRequestView r;
  r.raw = raw;
  const QStringList lines = r.headerSection().split(QStringLiteral("\r\n"));
  if (!lines.isEmpty()) {
    r.requestUri = lines.first().section(QLatin1Char(' '), 1, 1);
    r.requestUriUser = sipUserFromHeaderValue(r.requestUri).value_or(QString());
  }
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(QLatin1Char(':'));
    if (colon < 1) continue;
    const QString name = lines[i].left(colon).trimmed();
    const QString value = lines[i].mid(colon + 1).trimmed();
    auto it = std::find_if(r.headers.begin(), r.headers.end(),
                           [&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    if (it == r.headers.end()) r.headers.append({name, {value}});
    else it->second << value;
  }
  r.from = r.header(QStringLiteral("From")).value_or(QString());
  r.fromDisplayName = sipDisplayNameFromHeaderValue(r.from).value_or(QString());
  r.to = r.header(QStringLiteral("To")).value_or(QString());
  r.toUser = sipUserFromHeaderValue(r.to).value_or(QString());
  SipCallView call;
  call.localIdentity = localUser;
  call.remoteIdentity = sipUserFromHeaderValue(r.from).value_or(QString());
  call.remoteDisplayName = r.fromDisplayName;
  call.request = r;
  return call;
}

// An INVITE to `to` from `from` with the extra header lines and body given.
inline QString inviteText(const QString& from, const QString& to, const QStringList& extraHeaders,
                          const QString& body = QString()) {
  QStringList lines{QStringLiteral("INVITE sip:201@tolvane.test;transport=ws SIP/2.0"),
                    QStringLiteral("Via: SIP/2.0/WSS 192.0.2.7:443;branch=z9hG4bK776asdhds"),
                    QStringLiteral("Max-Forwards: 70"),
                    QStringLiteral("From: ") + from + QStringLiteral(";tag=1928301774"),
                    QStringLiteral("To: ") + to,
                    QStringLiteral("Call-ID: a84b4c76e66710@pbx.tolvane.test"),
                    QStringLiteral("CSeq: 314159 INVITE"),
                    QStringLiteral("Contact: <sip:pbx@192.0.2.7>")};
  lines << extraHeaders;
  lines << QStringLiteral("Content-Type: application/sdp")
        << QStringLiteral("Content-Length: %1").arg(body.toUtf8().size());
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n") + body;
}

}  // namespace tolvane::test

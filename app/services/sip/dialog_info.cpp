/*
 * Turns a dialog-info body into a list of calls on other devices. The stream reader first collects
 * the raw dialogs, and an unreadable body yields none instead of a partial list. The tracker then
 * labels the confirmed dialogs, carries a label over when a dialog was replaced, and leaves out
 * this device's own calls. Its labels and confirmed ids live from one update to the next, so
 * bodies must be fed in the order they arrive.
 */
#include "services/sip/dialog_info.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace tolvane {
namespace {

// The element's text, its descendants' included; the reader stands on its end afterwards.
QString elementText(QXmlStreamReader& xml) {
  return xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
}

void skipElement(QXmlStreamReader& xml) { xml.skipCurrentElement(); }

// Takes the part between the scheme and the first "@", ";" or ">": "sip:201@host" gives "201".
// Empty text gives none.
std::optional<QString> identityNumber(const QString& identity) {
  static const QRegularExpression pattern(QStringLiteral("^(?:sips?:|tel:)?([^@;>]+)"));
  const QRegularExpressionMatch match = pattern.match(identity);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1);
}

// Reads the "remote" element's first "identity" child; the reader ends on the end of "remote".
void readRemote(QXmlStreamReader& xml, RawDialog& dialog) {
  // Later identities are skipped, not left unread, so the reader still reaches the end of
  // "remote".
  bool seen = false;
  while (xml.readNextStartElement()) {
    if (seen || xml.name() != QLatin1String("identity")) {
      skipElement(xml);
      continue;
    }
    seen = true;
    const QString display = xml.attributes().value(QLatin1String("display")).toString().trimmed();
    if (!display.isEmpty()) dialog.display = display;
    dialog.remoteNumber = identityNumber(elementText(xml));
  }
}

// The reader stands on the start of a "dialog"; it ends on its end.
RawDialog readDialog(QXmlStreamReader& xml) {
  RawDialog dialog;
  dialog.callId = xml.attributes().value(QLatin1String("call-id")).toString();
  bool stateSeen = false;
  bool remoteSeen = false;
  // Each branch consumes its child element whole; otherwise the loop would take that child's end
  // for the end of the dialog.
  while (xml.readNextStartElement()) {
    if (xml.name() == QLatin1String("state") && !stateSeen) {
      stateSeen = true;
      dialog.state = elementText(xml).toLower();
    } else if (xml.name() == QLatin1String("remote") && !remoteSeen) {
      remoteSeen = true;
      readRemote(xml, dialog);
    } else {
      skipElement(xml);
    }
  }
  return dialog;
}

}  // namespace

std::optional<QList<RawDialog>> readDialogInfo(const QString& body) {
  if (body.size() > kDialogInfoMaxBytes) return std::nullopt;
  QXmlStreamReader xml(body);
  QList<RawDialog> dialogs;
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    // Refused even when the XML is well-formed, so no entity declared by the body is ever used.
    if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) return std::nullopt;
    if (token != QXmlStreamReader::StartElement || xml.name() != QLatin1String("dialog")) continue;
    RawDialog dialog = readDialog(xml);
    // The call id is the key for labels and results, so a dialog without one is dropped.
    if (!dialog.callId.isEmpty()) dialogs << std::move(dialog);
  }
  // An error inside readDialog merely ends its loops and surfaces here, so a body cut off halfway
  // does not pass as a shorter list.
  if (xml.hasError()) return std::nullopt;
  return dialogs;
}

PullableCallsTracker::PullableCallsTracker(std::function<QString()> fallbackLabel)
    : fallbackLabel_(std::move(fallbackLabel)) {}

QList<RemoteDeviceCall> PullableCallsTracker::update(const QString& body, const Tests& tests) {
  const std::optional<QList<RawDialog>> dialogs = readDialogInfo(body);
  if (!dialogs) return last_;
  QSet<QString> confirmed;
  for (const RawDialog& d : *dialogs)
    if (d.state == QLatin1String("confirmed")) confirmed.insert(d.callId);
  // Confirmed in the previous update and no longer so; confirmedIds_ must therefore keep its old
  // value until this is worked out.
  QStringList vanished;
  for (const QString& id : std::as_const(confirmedIds_))
    if (!confirmed.contains(id)) vanished << id;

  const auto own = [&](const RawDialog& d) { return d.remoteNumber && tests.isOwnIdentity(*d.remoteNumber); };
  for (const RawDialog& d : *dialogs) {
    if (d.state != QLatin1String("confirmed") || own(d)) continue;
    // The display name wins over the number, and the number over the fallback. The entry is
    // rewritten on each update, so a changed name is picked up.
    labels_[d.callId] = Entry{d.display.value_or(d.remoteNumber.value_or(fallbackLabel_())), d.remoteNumber};
  }
  // A dialog the other device's PBX re-made to itself (a transfer there) names the account as its far end.
  for (const RawDialog& d : *dialogs) {
    if (d.state != QLatin1String("confirmed") || !own(d) || labels_.contains(d.callId)) continue;
    // If A, labelled "Desk", went away and B now names the account itself, B takes over "Desk".
    // With two gone there is no telling which one B continues, so it gets the fallback.
    if (vanished.size() == 1 && labels_.contains(vanished.first()))
      labels_[d.callId] = labels_.value(vanished.first());
    else
      labels_[d.callId] = Entry{fallbackLabel_(), std::nullopt};
  }
  confirmedIds_ = confirmed;
  QSet<QString> present;
  for (const RawDialog& d : *dialogs) present.insert(d.callId);
  // Runs after the carry-over above, which still needs the label of a vanished dialog. A dialog
  // listed in another state keeps its label.
  for (auto it = labels_.begin(); it != labels_.end();) it = present.contains(it.key()) ? std::next(it) : labels_.erase(it);

  QList<RemoteDeviceCall> result;
  for (const RawDialog& d : *dialogs) {
    // Own calls are labelled like the others and left out just here, so their labels can still be
    // carried over.
    if (d.state != QLatin1String("confirmed") || tests.isOwnCall(d.callId)) continue;
    const Entry entry = labels_.value(d.callId, Entry{fallbackLabel_(), std::nullopt});
    result << RemoteDeviceCall{d.callId, entry.label, entry.number};
  }
  last_ = result;
  return result;
}

}  // namespace tolvane

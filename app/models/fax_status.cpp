#include "models/fax_status.h"

#include "core/locales/translate.h"

namespace tolvane {
namespace {

QString tr(const char* key) {
  return translate(QString::fromLatin1(key));
}

// " · 3 pages": the details' page count, else the TIFF's; empty without either.
QString pagesSuffix(const FaxMessage& message) {
  if (!message.details) return {};
  qint64 pages = message.details->pages.value_or(0);
  if (pages < 1 && message.details->tiff) pages = message.details->tiff->pages.value_or(0);
  if (pages < 1) return {};
  return QStringLiteral(" · ") + QString::number(pages) + u' ' + tr(pages == 1 ? "faxPage" : "faxPages");
}

QString fileStatus(const FaxMessage& message) {
  return message.details ? message.details->fileStatus.value_or(QString()) : QString();
}

// The status label of a fax as its card shows it.
QString statusLabel(const FaxMessage& message) {
  const QString& status = message.status;
  if (message.isIncoming()) {
    if (status == QLatin1String("failed")) return tr("incomingFaxFailed");
    const QString file = fileStatus(message);
    if (file == QLatin1String("failed")) return tr("faxFileUnavailable");
    if (file == QLatin1String("ready")) return tr("faxReceived") + pagesSuffix(message);
    return tr("faxReceiving");
  }
  if (status == QLatin1String("queued")) {
    const QString stage = message.details ? message.details->stage.value_or(QString()) : QString();
    if (stage == QLatin1String("sending")) return tr("faxSending");
    if (stage == QLatin1String("converting")) return tr("faxPreparing");
    return tr("faxQueued");
  }
  if (status == QLatin1String("sent")) return tr("faxSent") + pagesSuffix(message);
  if (status == QLatin1String("failed")) return tr("faxFailed");
  return tr("faxQueued");
}

}  // namespace

QString faxListPreview(const FaxMessage& message) {
  if (message.isIncoming()) {
    if (message.status == QLatin1String("failed")) return tr("incomingFaxFailed");
    if (fileStatus(message) == QLatin1String("ready")) return tr("receivedFax") + pagesSuffix(message);
  } else {
    if (message.status == QLatin1String("sent")) return tr("sentFax") + pagesSuffix(message);
    if (message.status == QLatin1String("failed")) return tr("faxFailedPreview");
  }
  return tr("fax") + QStringLiteral(" · ") + statusLabel(message);
}

QString faxIncomingTitle(const FaxMessage& message) {
  if (message.contact) {
    const QString name = message.contact->name.trimmed();
    if (!name.isEmpty()) return name;
    const QString number = message.contact->phoneNumber.trimmed();
    if (!number.isEmpty()) return number;
  }
  return tr("newFax");
}

}  // namespace tolvane

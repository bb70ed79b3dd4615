/*
 * Turns a fax record into the label, tone, allowed actions and short texts shown for it.
 * describeFax works out the preview and delete permissions once and passes them to the branch for
 * the fax's direction, which may still withhold them. faxListPreview has its own wording for
 * settled faxes and borrows the label from describeFax for the rest. Labels are translated at each
 * call, and the comparisons expect the lower-cased status that FaxMessage::fromJson stores.
 */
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
  // A count below 1 means unknown, not zero pages: details with 0 pages and a TIFF with 3 give the
  // suffix for 3.
  if (pages < 1 && message.details->tiff) pages = message.details->tiff->pages.value_or(0);
  if (pages < 1) return {};
  return QStringLiteral(" · ") + QString::number(pages) + u' ' + tr(pages == 1 ? "faxPage" : "faxPages");
}

QString fileStatus(const FaxMessage& message) {
  return message.details ? message.details->fileStatus.value_or(QString()) : QString();
}

// Blank text counts as no text, so a view never carries an empty failure reason.
std::optional<QString> clean(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString trimmed = text->trimmed();
  return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

std::optional<QString> errorOf(const FaxMessage& message) {
  return message.details ? clean(message.details->error) : std::nullopt;
}

FaxStatusView describeIncoming(const FaxMessage& message, bool preview, bool deletable) {
  // A failed status outranks the file's state and keeps the preview if there is a TIFF.
  if (message.status == QLatin1String("failed"))
    return {tr("incomingFaxFailed"), FaxTone::red, preview, false, deletable, errorOf(message)};
  const QString file = fileStatus(message);
  if (file == QLatin1String("failed")) {
    const std::optional<QString> reason = message.details ? clean(message.details->fileError) : std::nullopt;
    // Preview is off even when a TIFF key exists, since the file itself is reported as failed.
    return {tr("faxFileUnavailable"), FaxTone::red, false, false, deletable, reason};
  }
  // Any other file state, a missing one included, reads as still arriving. The view's defaults
  // leave every action off, so the deletable argument is ignored here.
  if (file != QLatin1String("ready")) return {tr("faxReceiving"), FaxTone::blue};
  return {tr("faxReceived") + pagesSuffix(message), FaxTone::green, preview, false, deletable};
}

FaxStatusView describeOutgoing(const FaxMessage& message, bool preview, bool deletable) {
  const QString& status = message.status;
  if (status == QLatin1String("queued")) {
    const QString stage = message.details ? message.details->stage.value_or(QString()) : QString();
    if (stage == QLatin1String("sending")) return {tr("faxSending"), FaxTone::blue};
    if (stage == QLatin1String("converting")) return {tr("faxPreparing"), FaxTone::grey};
    // An unknown or missing stage falls back to the plain queued label.
    return {tr("faxQueued"), FaxTone::grey};
  }
  if (status == QLatin1String("sent")) return {tr("faxSent") + pagesSuffix(message), FaxTone::green, preview, false, deletable};
  // Retry needs a stored TIFF; without one, a failed fax can only be deleted.
  if (status == QLatin1String("failed"))
    return {tr("faxFailed"), FaxTone::red, preview, message.hasTiff(), deletable, errorOf(message)};
  // An unrecognized status also reads as queued, but describeFax tests for the literal "queued",
  // so such a fax keeps delete and, with a TIFF, preview.
  return {tr("faxQueued"), FaxTone::grey, preview, false, deletable};
}

}  // namespace

FaxStatusView describeFax(const FaxMessage& message) {
  const bool queued = message.status == QLatin1String("queued");
  // Both permissions hinge on the queued test, whatever the direction.
  const bool preview = message.hasTiff() && !queued;
  return message.isIncoming() ? describeIncoming(message, preview, !queued)
                              : describeOutgoing(message, preview, !queued);
}

QString faxListPreview(const FaxMessage& message) {
  if (message.isIncoming()) {
    if (message.status == QLatin1String("failed")) return tr("incomingFaxFailed");
    if (fileStatus(message) == QLatin1String("ready")) return tr("receivedFax") + pagesSuffix(message);
  } else {
    if (message.status == QLatin1String("sent")) return tr("sentFax") + pagesSuffix(message);
    if (message.status == QLatin1String("failed")) return tr("faxFailedPreview");
  }
  // Reached by faxes that are not settled and by received ones whose file failed. A queued
  // outgoing fax in stage "converting" gives the fax word, the separator and the preparing label.
  return tr("fax") + QStringLiteral(" · ") + describeFax(message).label;
}

QString faxIncomingTitle(const FaxMessage& message) {
  // Whitespace-only names and numbers are skipped, so the title is not blank because of them.
  if (message.contact) {
    const QString name = message.contact->name.trimmed();
    if (!name.isEmpty()) return name;
    const QString number = message.contact->phoneNumber.trimmed();
    if (!number.isEmpty()) return number;
  }
  return tr("newFax");
}

}  // namespace tolvane

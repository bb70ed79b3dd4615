/*
 * Loads the whole file into memory and encodes it, so a large attachment briefly exists as raw
 * bytes and as text a third longer: 3 bytes become 4 characters.
 */
#include "services/messaging/attachment_payload.h"

#include "core/exception/data_exception.h"
#include "core/locales/translate.h"

#include <QFile>

namespace tolvane {

Json attachmentPayload(const ChatAttachmentModel& attachment) {
  QFile file(attachment.path);
  if (!file.open(QIODevice::ReadOnly))
    throw DataException(translate(QStringLiteral("Could not read @name"), {{QStringLiteral("name"), attachment.name}}));
  const QByteArray bytes = file.readAll();
  // `readAll` returns whatever it got before an error, so only this check tells a partial read
  // from a complete one.
  if (file.error() != QFileDevice::NoError)
    throw DataException(translate(QStringLiteral("Could not read @name"), {{QStringLiteral("name"), attachment.name}}));
  return {{"name", attachment.name.toStdString()},
          {"type", attachment.mimeType.toStdString()},
          {"data", bytes.toBase64().toStdString()}};
}

}  // namespace tolvane

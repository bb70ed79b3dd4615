#pragma once

// How a message's file travels to the backend: inline in the JSON body, whole, as standard base64.

#include "models/chat_attachment_model.h"
#include "core/json.h"

namespace tolvane {

// {"name", "type", "data"} for the file at `attachment.path`; a file that cannot be read raises
// `DataException` naming it, so nothing half-read is ever sent.
Json attachmentPayload(const ChatAttachmentModel& attachment);

}  // namespace tolvane

#pragma once

// Whether a chat message matches the room's search text: its body, else the names of its attachments.

#include "core/json.h"

#include <QString>

namespace tolvane::ChatMessageSearch {

// The query is trimmed and compared without case; an empty one matches every message. Attachment names come
// from the maps under "attachments", then under "media" (the first non-blank of "fileName", "filename",
// "name", "originalName", "original_name").
bool matches(const QString& body, const Json* metadata, const QString& query);

}  // namespace tolvane::ChatMessageSearch

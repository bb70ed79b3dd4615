#pragma once

// Message attachments as the views read them: the metadata's entries made uniform ("url", "name",
// "contentType"), stored paths resolved to the media origin, and the image and video tests.
//
// Metadata comes from the server or a peer, so it never names a local file: a "file:" address resolves to
// nothing and a "path" key is dropped. Only the entries the program makes for its own sends carry a local
// path, and the views are told so by their caller.

#include <QString>
#include <vector>

#include "core/config/app_config.h"
#include "core/json.h"

namespace tolvane::MmsMediaUtils {

std::vector<Json> attachmentsFromMetadata(const Json* metadata, const AppConfig& config = AppConfig::current());
// What a message bubble shows: the program's own unsent (or failed) files as it listed them, by local path,
// and the server's through `attachmentsFromMetadata`.
std::vector<Json> bubbleAttachments(const Json* metadata, bool ownUnsent, const AppConfig& config = AppConfig::current());

// Full http(s) addresses stay; "file:" addresses give the empty text; any other text is a path on the
// media origin.
QString resolveUrl(const QString& text, const AppConfig& config = AppConfig::current());

// The lower-case text after the last period of the trimmed name; empty without one, or when it ends the name.
QString fileExtLower(const QString& name);
bool isImage(const QString& contentType, const QString& name, const QString& url);
bool isVideo(const QString& contentType, const QString& name, const QString& urlOrPath);

// The text under the first of `keys` that is present and not null (numbers as written); empty otherwise.
QString textOf(const Json& map, std::initializer_list<const char*> keys);

// A local path as the program itself writes one: absolute (a drive letter included) or a "file:" address.
bool isAbsoluteLocalPath(const QString& text);
// The local file a trusted entry names, or the empty text ("file:" addresses turned into paths, web
// addresses and relative paths refused).
QString localFilePath(const QString& text);

}  // namespace tolvane::MmsMediaUtils

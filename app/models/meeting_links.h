#pragma once

// Links to meetings. A meeting's public page lives on the configured meetings origin; links the backend
// hands out for the staging meetings host are moved there, so every link opens where the user signed in.

#include <QString>

#include <optional>

#include "core/json.h"

namespace tolvane {

// The host (with or without "www.") is the meetings origin's or the staging meetings host's.
bool isMeetHost(const QString& host);

// "<meetings origin>/<slug>", with "?join_code=<code>" when a code is given; empty for a blank slug.
QString meetPublicUrl(const QString& slug, const QString& joinCode = {});

// A link on a meetings host, moved to the configured meetings origin; any other text as it is (trimmed).
QString preferMeetOrigin(const QString& url);

struct MeetingLink {
  QString slug;
  QString joinCode;  // empty when the link carries none
  bool operator==(const MeetingLink&) const = default;
};

// What a user typed or pasted to join: a link on a meetings host, a host-less path, or a bare code. None
// for anything else (another host, a reserved first segment, a code with a blank, an empty text).
std::optional<MeetingLink> parseMeetingLink(const QString& text);

// The claims of a room token, read without checking its signature (the media server checks it): none
// unless the token has exactly three parts whose middle one is base64url JSON of an object.
std::optional<Json> roomTokenPayload(const QString& token);
// The token's claims grant room administration ("video"."roomAdmin" exactly true).
bool roomTokenGrantsAdmin(const QString& token);

}  // namespace tolvane

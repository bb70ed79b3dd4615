#pragma once

// Links to meetings. A meeting's public page lives on the configured meetings origin; links the backend
// hands out for the staging meetings host are moved there, so every link opens where the user signed in.

#include <QString>

namespace tolvane {

// The host (with or without "www.") is the meetings origin's or the staging meetings host's.
bool isMeetHost(const QString& host);

// "<meetings origin>/<slug>", with "?join_code=<code>" when a code is given; empty for a blank slug.
QString meetPublicUrl(const QString& slug, const QString& joinCode = {});

// A link on a meetings host, moved to the configured meetings origin; any other text as it is (trimmed).
QString preferMeetOrigin(const QString& url);

}  // namespace tolvane

#pragma once

// Which of an account's telephone lines may send faxes, and whether outbound fax is blocked on one.

#include "models/did_model.h"
#include "models/user_model.h"

#include <QList>

#include <optional>

namespace tolvane {

// The organisation's fax lines, the user's own lines, each call queue's lines (queue by queue), then the
// organisation's lines; a line without a positive id is skipped, and the first line with an id wins.
QList<DidModel> faxLinesOf(const std::optional<UserModel>& user);

// The active account's line with that id decides; no id, or an id it does not have, is not blocked.
bool faxLineBlocked(std::optional<qint64> lineId);

}  // namespace tolvane

#pragma once

// The caller-id lines a user may present on an outgoing call, and which of them applies.

#include "models/did_model.h"
#include "models/user_model.h"

#include <QList>

#include <optional>

namespace tolvane {

// In order, duplicates kept: the user's own numbers, each call queue's numbers queue by queue, the
// organisation's numbers, then its fax lines (those with a positive id). The first is the default line.
QList<DidModel> callerIdLinesOf(const std::optional<UserModel>& user);

// The line with the remembered id, else the first line; none without lines.
std::optional<DidModel> chooseCallerIdLine(const QList<DidModel>& lines, std::optional<qint64> rememberedId);

}  // namespace tolvane

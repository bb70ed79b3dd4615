#pragma once

// The screens name their user texts by table keys written as plain ASCII literals.

#include <QString>

#include "core/locales/translate.h"

namespace tolvane {

// The user text for the table key `key` (see `translate`). Not `tr`: inside a QObject that name is Qt's own,
// which knows none of these keys.
inline QString textOf(const char* key) { return translate(QString::fromLatin1(key)); }

}  // namespace tolvane

#pragma once

// How the new-message sheet reads its input: a contact's name, part of a stored number, or a number that
// becomes complete with the chosen country's dial code.

#include "models/contact_model.h"
#include "models/country_table.h"

#include <optional>

namespace tolvane {

// The trimmed text reduced to digits and "+": as it is when it starts with "+", else after "+" and the
// country's full dial code; empty when nothing is left.
QString completeQuickNumber(const QString& text, const Country& country);

struct QuickMessageMatch {
  QList<ContactModel> shown;
  std::optional<ContactModel> selected;
  bool canSend = false;
};
QuickMessageMatch matchQuickMessage(const QList<ContactModel>& contacts, const QString& text, const Country& country);

// The field's message, none when the input can be sent.
std::optional<QString> quickMessageError(const QString& text, const Country& country, bool contactSelected);

// The country a typed national number starts in: the United States, else the table's first row.
Country defaultQuickMessageCountry();

}  // namespace tolvane

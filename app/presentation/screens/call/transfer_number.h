#pragma once

// The transfer sheet's number rules: the field's rewrite of a repeated national country prefix, the number a
// transfer goes to, and the consultation's elapsed time.

#include "models/dial_countries.h"

#include <QString>

#include <optional>

namespace tolvane {

// The field's new text when a national number repeats its country's prefix; none when the text stays.
// Complete "+" numbers, feature codes with "*" or "#" and internal extensions are never rewritten.
std::optional<QString> transferFieldRewrite(const QString& text, const DialCountry& country);
// The number handed to the transfer: "" for nothing to dial, extensions and feature codes as prepared for
// dialling, a national number completed with the country's dial code.
QString effectiveTransferNumber(const QString& text, const DialCountry& country);
// Whole minutes and remaining seconds, each at least two digits; minutes are not capped (6000 s: "100:00").
QString formatConsultationTime(qint64 seconds);

}  // namespace tolvane

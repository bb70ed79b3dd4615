#pragma once

// How a fax's status reads (its label, colour tone and the actions it allows) and the one-line texts of a
// fax for lists, alerts and activity rows.

#include "models/fax_message_model.h"

namespace tolvane {

enum class FaxTone { grey, blue, green, red };

struct FaxStatusView {
  QString label;
  FaxTone tone = FaxTone::grey;
  bool canPreview = false;  // thumbnail, preview and download
  bool canRetry = false;
  bool canDelete = false;
  std::optional<QString> detail;  // the failure reason, trimmed; none when blank

  bool operator==(const FaxStatusView&) const = default;
};

// A queued fax offers nothing; a fax with a TIFF can be previewed unless its file failed or is still
// arriving; only an outgoing failed fax with a TIFF can be retried.
FaxStatusView describeFax(const FaxMessage& message);

// "Received fax · 2 pages", "Sent fax", "Fax failed", or "Fax · " and the fax's status label.
QString faxListPreview(const FaxMessage& message);

// The contact's name, else its number, else "New fax".
QString faxIncomingTitle(const FaxMessage& message);

}  // namespace tolvane

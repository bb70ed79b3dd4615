#pragma once

// Copies a chat message to the system clipboard with its attachment files: each attachment becomes a file
// in a private copy folder (copied from its local path or downloaded), the files go on the clipboard as
// files, and the message is remembered as the pending copy. Where the clipboard does not take the files, a
// marker text goes on it instead, which the composer's paste turns back into the files and the caption.
//
// The copy folder belongs to the user alone (mode 0700, refused when another user owns it); files older
// than 24 hours are removed by the next copy.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "core/json.h"

namespace tolvane {

class MessageClipboard {
 public:
  static constexpr const char* kFolderName = "clipboard_message_copies";
  static constexpr qint64 kKeepSeconds = 86'400;

  struct PendingCopy {
    QStringList files;
    QString caption;
    QString marker;
    bool filesPlaced = false;
  };

  // True when the text reached the clipboard and, with attachments, at least one file was made. Throws
  // when the copy folder cannot be made private.
  static QCoro::Task<bool> copyMessage(std::vector<Json> attachments, QString text);
  // True when an attachment has no local file and a web address (the copy will download).
  static bool needsDownload(const std::vector<Json>& attachments);

  static std::optional<PendingCopy> pending();
  // The pending copy when `text` is its marker, its files were not placed and it has files.
  static std::optional<PendingCopy> pendingForMarker(const QString& text);
  // The pending caption when one of `paths` is one of its files and it is not blank.
  static std::optional<QString> captionForFiles(const QStringList& paths);
  static bool shouldIgnoreClipboardText(const QString& text);

  // The safe file name of an attachment (without the time prefix).
  static QString fileName(const QString& name, const QString& source, const QString& contentType);

  static QString copyFolder();
  // Tests: another folder, and a clipboard that refuses files.
  static void setCopyFolderForTesting(const QString& folder);
  using FilePlacer = std::function<bool(const QStringList& paths)>;
  static void setFilePlacerForTesting(FilePlacer placer);
  static void clearPendingForTesting();
};

}  // namespace tolvane

#pragma once

// Saving message media into the user's save folder under a clean, unique file name. Names come from the
// server or a peer, so they are cleaned of path separators and of what Windows refuses (reserved device
// names, trailing dots and spaces) before they touch the disk.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace tolvane::MediaSaveUtils {

inline constexpr const char* kImageDefaultName = "mms-image.jpg";
inline constexpr const char* kVideoDefaultName = "mms-video.mp4";
// The one error of the save operations for missing or empty content.
inline constexpr const char* kNoMediaData = "Could not read media data";

// The file name for `source` given the hint `name`: the hint's last component when it has an extension,
// else the source's last path component when it has one, else `defaultName` without a hint, else the hint
// with the default name's extension.
QString suggestedFileName(const QString& source, const QString& name, const QString& defaultName);
// Forbidden characters become "_"; a reserved device name gets "_" in front; trailing dots and spaces go.
QString sanitize(const QString& name);
// `name` as it stands when it has an extension, else with one guessed from the first bytes.
QString ensureExtension(const QString& name, const QByteArray& bytes, const QString& fallbackExtension);
// `name` in `folder` when free, else "stem (1).ext", "stem (2).ext", ...
QString uniqueFile(const QString& folder, const QString& name);

// The bytes of a local file or "file:" address, or of a trusted media address (cache first).
QCoro::Task<std::optional<QByteArray>> readBytes(QString source);

// Each writes into `folder` (the save folder when empty, created when missing) and gives the written
// file's path; throws std::runtime_error with kNoMediaData or the write failure.
QCoro::Task<QString> saveImage(QString name, QString source, QString folder = {});
QCoro::Task<QString> saveVideo(QString name, QString source, QString folder = {});
QCoro::Task<QString> saveBytes(QByteArray bytes, QString defaultName, QString name, QString folder = {});
// Streams the video at `url` (http or https) straight into `folder` (the save folder when empty) and gives
// the written file's path; `progress` gets the fraction received. A broken or cut-short download leaves no
// file behind. Throws std::runtime_error when it fails.
QCoro::Task<QString> downloadVideo(QString name, QString url, std::function<void(double)> progress = {},
                                   QString folder = {});

}  // namespace tolvane::MediaSaveUtils

#pragma once

// The dialogs of the account that the server reports in a dialog-info NOTIFY body, and the list of calls on
// other devices built from them.

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace tolvane {

struct RawDialog {
  QString callId;
  // Lower case; empty when the body names none.
  QString state;
  std::optional<QString> remoteNumber;
  std::optional<QString> display;
};

// Larger bodies are not read: a server's list of an account's own dialogs is a few kilobytes.
constexpr qsizetype kDialogInfoMaxBytes = 256 * 1024;

// The body's dialogs in document order; none when it is too large, not well-formed or declares a DTD.
std::optional<QList<RawDialog>> readDialogInfo(const QString& body);

struct RemoteDeviceCall {
  QString id;
  QString label;
  std::optional<QString> number;
  bool operator==(const RemoteDeviceCall&) const = default;
};

// Which confirmed dialogs of the account are calls on another device, with the label each keeps: a call whose
// dialog changed (a transfer there) keeps what was known of it when exactly one confirmed dialog went away.
class PullableCallsTracker {
 public:
  struct Tests {
    std::function<bool(const QString& callId)> isOwnCall;
    std::function<bool(const QString& remoteNumber)> isOwnIdentity;
  };
  explicit PullableCallsTracker(std::function<QString()> fallbackLabel);

  // The calls of this body; the previous result when the body cannot be read.
  QList<RemoteDeviceCall> update(const QString& body, const Tests& tests);
  const QList<RemoteDeviceCall>& lastResult() const { return last_; }

 private:
  struct Entry {
    QString label;
    std::optional<QString> number;
  };
  std::function<QString()> fallbackLabel_;
  QMap<QString, Entry> labels_;
  QSet<QString> confirmedIds_;
  QList<RemoteDeviceCall> last_;
};

}  // namespace tolvane

#pragma once

// The count on the taskbar button: the active account's unread team chats plus SMS conversations, handed
// to the host over its badge channel only when it changed. The host draws it (99+ from 100 on).

#include "services/session_neighbours.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace tolvane {

class DesktopAppBadgeService : public QObject, public TaskbarBadge {
  Q_OBJECT
 public:
  // One call on the host's badge channel ("setBadge" with the count, or "clearBadge"); `replied` runs once,
  // on the Qt thread, with the failure's text or with nothing when the host took it.
  using Replied = std::function<void(std::optional<QString> failure)>;
  using HostCall = std::function<void(const QString& method, const QVariant& arguments, Replied replied)>;

  explicit DesktopAppBadgeService(HostCall call);

  // The installed service, or nullptr while the badge seam holds something else (a test's).
  static DesktopAppBadgeService* current();

  // Sends chat + SMS (negative totals count as 0) when that differs from the last count sent; completes once
  // the host replied. A failed send is logged and forgets the last count, so the next sync tries again.
  QCoro::Task<> syncUnread(int chatTotal, int smsTotal);
  // Takes the badge away whatever was sent before.
  void clear() override;

  std::optional<qint64> lastSentCount() const { return lastSent_; }

 private:
  QCoro::Task<> send(qint64 count, bool explicitClear);

  HostCall call_;
  // None: unknown, so the next sync always reaches the host.
  std::optional<qint64> lastSent_;
};

}  // namespace tolvane

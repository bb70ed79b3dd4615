#pragma once

// The side drawer's content: the signed-in user's card, the signed-in accounts with their unread counts,
// the entries Home, Calendar, Meetings, Fax and Preferences, and the actions Add account and Logout.

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "models/user_model.h"

namespace tolvane {

struct NavDrawerOptions {
  QString name;
  QString email;
  std::function<void()> onClose;
  std::function<void()> onLogout;
  std::function<void()> onHome;
  std::function<void()> onCalendar;
  std::function<void()> onMeetings;
  std::function<void()> onFax;
  std::function<void()> onPreferences;
  QList<UserModel> sessions;
  std::optional<qint64> activeUserId;
  QHash<qint64, int> unreadByAccount;
  std::function<void(qint64)> onSwitchAccount;
  std::function<void()> onAddAccount;
  std::function<void()> onProfile;
  // The network-quality bars on the profile card.
  int networkBars = 0;
  QString networkQualityText;
  // The permission test of the active account.
  std::function<bool(const QString&)> hasPermission;
};

class NavDrawer : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPanelWidth = 310;

  explicit NavDrawer(NavDrawerOptions options, QWidget* parent = nullptr);

  // The unread text an account's tile shows: none for the active account and for 0, else the count below
  // 100 and "99+" from 100.
  static QString accountBadgeText(qint64 accountId, const std::optional<qint64>& activeUserId,
                                  const QHash<qint64, int>& unreadByAccount);
  QWidget* panel() const { return panel_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QWidget* buildPanel();
  QWidget* profileCard();
  QWidget* accountTile(const UserModel& account);

  NavDrawerOptions options_;
  QWidget* panel_;
};

}  // namespace tolvane

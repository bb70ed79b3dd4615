#pragma once

// The sheet of every line the user may choose, grouped by where it comes from. It shows the lines of the
// current user at once, refreshes them from the profile while it is open and reports a changed choice
// through the owner's action after it has closed; it never changes the owner's line itself.

#include "presentation/navigation/overlay.h"
#include "core/observable.h"
#include "presentation/widgets/did_selector/did_line_groups.h"
#include "presentation/widgets/sheet_frame.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace tolvane {

class Loader;

// Where the selector reads the user and how it refreshes that user's record.
struct DidSelectorSource {
  const Observable<std::optional<UserModel>>* user = nullptr;
  // Replaces the current user with a fresh record; throws on failure.
  std::function<QCoro::Task<>(QPointer<QObject> boundTo)> refreshUser;
  // The signed-in user and the profile request of the authentication service.
  static DidSelectorSource fromAuth();
};

class ChangeDidSheet : public SheetFrame {
  Q_OBJECT
 public:
  ChangeDidSheet(DidModel line, std::function<void(DidModel)> choose, DidSelectorMode mode, DidSelectorSource source,
                 QWidget* parent = nullptr);

  // Opens the sheet in the main window's overlay and starts the refresh.
  static ChangeDidSheet* open(DidModel line, std::function<void(DidModel)> choose, DidSelectorMode mode,
                              DidSelectorSource source);

  const DidLineGroups& groups() const { return groups_; }
  const DidModel& selectedDid() const { return selected_; }
  bool isRefreshing() const { return refreshing_; }
  // The group titles in the order shown, and every tile's text with its selected mark.
  QStringList groupTitles() const;
  QList<std::pair<QString, bool>> tiles() const;
  void selectTile(const DidModel& line);
  // "Select Line": closes and reports when the marked line differs from the opening one.
  void confirm();
  QCoro::Task<> refreshLines();

 private:
  void applyUser(const std::optional<UserModel>& user);
  void rebuild();
  void addGroup(const QString& title, const QList<DidModel>& lines, const QList<std::optional<QString>>& queueNames,
                bool callsOnly);

  DidModel opened_;
  DidModel selected_;
  std::function<void(DidModel)> choose_;
  DidSelectorMode mode_;
  DidSelectorSource source_;
  DidLineGroups groups_;
  bool refreshing_ = false;
  OverlayHandle handle_;
  QVBoxLayout* list_;
  Loader* spinner_;
  QList<std::pair<QString, bool>> tiles_;
  QStringList titles_;
  QWidget* confirmButton_;
};

}  // namespace tolvane

#pragma once

// The actions of a home row: a voicemail's caller (its page, every voicemail of the number read), the
// starred and spam flags of a number, and the number actions (call back, text, save, contact pane).

#include "models/cdr_model.h"
#include "models/inbox_item_model.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace tolvane {

class HomeController;

class HomeRowActions : public QObject {
  Q_OBJECT
 public:
  explicit HomeRowActions(HomeController& home);

  QCoro::Task<> openVoicemailProfile(InboxItemModel item);
  bool isNumberStarred(const CdrModel& record) const;
  bool isNumberSpam(const CdrModel& record) const;
  QCoro::Task<> toggleCdrStarred(CdrModel record);
  QCoro::Task<> toggleCdrSpam(CdrModel record);
  void callFromInboxItem(const InboxItemModel& item);
  void sendTextFromInboxItem(const InboxItemModel& item);
  bool canSaveContact(const InboxItemModel& item) const;
  void saveContactFromInboxItem(const InboxItemModel& item);
  void openProfileFromInboxItem(const InboxItemModel& item);

 private:
  bool isNumberFlagged(const CdrModel& record, bool CdrModel::*flag) const;
  QCoro::Task<> toggleCdrFlag(CdrModel record, bool starredFlag);

  HomeController& home_;
};

}  // namespace tolvane

#pragma once

// The contact page's timeline: the calls, voicemails and texts of the contact shown merged oldest first, and
// the search that narrows it. It is rebuilt as any of the three lists changes, except while a full load
// runs: that load rebuilds it once when it is done.

#include "core/observable.h"
#include "models/cdr_model.h"
#include "models/sms_message_model.h"
#include "models/voicemail_model.h"
#include "presentation/screens/contact_details/contact_activity.h"

#include <QObject>

namespace tolvane {

class ContactTimeline : public QObject {
  Q_OBJECT
 public:
  ContactTimeline(const ObservableList<CdrModel>& calls, const ObservableList<VoicemailModel>& voicemails,
                  const ObservableList<SmsMessageModel>& texts, QObject* parent = nullptr);

  Observable<QList<ContactActivityItem>> activity;
  Observable<bool> isLoadingActivity{false};
  Observable<bool> isSearchOpen{false};
  Observable<QString> searchQuery{QString()};

  // Rebuilds the timeline whenever one of the lists changes.
  void start();
  // A full load of the three lists: the timeline waits for its end.
  void loadStarted() { isLoadingActivity.set(true); }
  void loadFinished();
  void clear() { activity.set({}); }

  void openSearch() { isSearchOpen.set(true); }
  void closeSearch();
  void onSearchChanged(const QString& text) { searchQuery.set(text); }
  bool hasActiveSearch() const { return isSearchOpen.value() && !searchQuery.value().trimmed().isEmpty(); }
  QList<ContactActivityItem> visibleActivity() const { return filterActivity(activity.value(), searchQuery.value()); }

 private:
  void rebuild(bool force);

  const ObservableList<CdrModel>& calls_;
  const ObservableList<VoicemailModel>& voicemails_;
  const ObservableList<SmsMessageModel>& texts_;
};

}  // namespace tolvane

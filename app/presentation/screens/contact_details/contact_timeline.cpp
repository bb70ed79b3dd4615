/*
 * Merges three lists it only refers to, so their owner must keep them alive, into one activity
 * list that is replaced whole.
 */
#include "presentation/screens/contact_details/contact_timeline.h"

namespace tolvane {

ContactTimeline::ContactTimeline(const ObservableList<CdrModel>& calls, const ObservableList<VoicemailModel>& voicemails,
                                 const ObservableList<SmsMessageModel>& texts, QObject* parent)
    : QObject(parent), calls_(calls), voicemails_(voicemails), texts_(texts) {}

void ContactTimeline::start() {
  connect(&calls_, &ObservableList<CdrModel>::changed, this, [this] { rebuild(false); });
  connect(&voicemails_, &ObservableList<VoicemailModel>::changed, this, [this] { rebuild(false); });
  connect(&texts_, &ObservableList<SmsMessageModel>::changed, this, [this] { rebuild(false); });
}

void ContactTimeline::loadFinished() {
  // Forced, because the loading flag is still set; it drops afterwards, so its observers find the
  // finished list.
  rebuild(true);
  isLoadingActivity.set(false);
}

void ContactTimeline::closeSearch() {
  // visibleActivity() filters by the query even with the search closed, so a leftover query would
  // keep narrowing the list.
  searchQuery.set(QString());
  isSearchOpen.set(false);
}

void ContactTimeline::rebuild(bool force) {
  if (!force && isLoadingActivity.value()) return;
  activity.set(mergeActivity(calls_.value(), voicemails_.value(), texts_.value()));
}

}  // namespace tolvane

#pragma once

// The calls exchanged with the contact shown: the server's records for the number, the app-wide records as
// the telephony engine updates them, and a fresh fetch after each call with the contact.

#include "core/clock.h"
#include "core/observable.h"
#include "models/cdr_model.h"
#include "presentation/screens/contact_details/contact_page_context.h"
#include "services/sip/app_call_state.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

namespace tolvane {

class ContactCallHistory : public QObject {
  Q_OBJECT
 public:
  explicit ContactCallHistory(const ContactPageContext& page, QObject* parent = nullptr);

  ObservableList<CdrModel> callRecords;

  // Watches the current call and the app-wide call records through the page's ports.
  void bindCallListeners();
  QCoro::Task<> fetchCallRecords();
  // Takes in the records that concern the contact; a known record is replaced.
  void mergeCdrsForContact(const QList<CdrModel>& records);
  // After a call: fetch now and, with retries, again 2, 5 and 10 seconds apart while nothing newer started.
  QCoro::Task<> refreshCallRecordsAfterCallEvent(bool withRetries);
  // A record the realtime socket sent for the account; none when it named only that something changed.
  void onCdrFromSocket(qint64 accountId, const std::optional<CdrModel>& record);

 private:
  void onCallStateChanged(const AppCallState& state);

  const ContactPageContext& page_;
  std::optional<CallStatus> lastCallStatus_;
  std::optional<QString> lastRemoteNumber_;
  Generation callRefreshGeneration_;
};

}  // namespace tolvane

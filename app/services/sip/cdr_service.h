#pragma once

// The engine's client of the backend for call records: the signed-in user's records as an observable list
// (refreshed after calls), the report that this device answered a call, and the caller-id line the user
// chose. No operation fails towards its caller. A refresh follows a call event or the opening of the
// recordings, never a stream of events, so each one asks the backend.

#include "core/observable.h"
#include "models/cdr_model.h"
#include "models/did_model.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace tolvane {

class ApiDatasource;

class CdrService : public QObject {
  Q_OBJECT
 public:
  CdrService();
  // Over another REST client (tests).
  explicit CdrService(ApiDatasource& api);
  ~CdrService() override = default;
  static CdrService& instance();

  Observable<QList<CdrModel>> callRecords;
  // Why the last refresh could not load the records; empty after one that did. The refresh itself keeps
  // the previous list and raises nothing, so views that must tell a failure from an empty list read this.
  QString lastRefreshError() const { return lastRefreshError_; }

  // Virtual so the call manager's tests can count refreshes.
  virtual QCoro::Task<> refreshCdr();
  virtual QCoro::Task<> notifyCallAnswered(qint64 accountUserId, QString callId);
  QCoro::Task<> selectDid(DidModel did);

 private:
  ApiDatasource& api_;
  QString lastRefreshError_;
};

}  // namespace tolvane

#pragma once

// The engine's client of the backend for call records: the signed-in user's records as an observable list
// (refreshed after calls), the report that this device answered a call, and the caller-id line the user
// chose. No operation fails towards its caller.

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

  // Virtual so the call manager's tests can count refreshes.
  virtual QCoro::Task<> refreshCdr();
  QCoro::Task<> notifyCallAnswered(qint64 accountUserId, QString callId);
  QCoro::Task<> selectDid(DidModel did);

 private:
  ApiDatasource& api_;
};

}  // namespace tolvane

#pragma once

// What one contact's page reaches outside itself; `program()` is the running program's.

#include "core/observable.h"
#include "models/contact_model.h"
#include "models/did_model.h"
#include "models/cdr_model.h"
#include "services/sip/app_call_state.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>

namespace tolvane {

struct ContactDetailsPorts {
  // The composer's focus and clearing (set by the screen once its composer exists).
  std::function<void()> focusComposer;
  std::function<void()> clearComposer;
  // Calls the number.
  std::function<void(const QString&)> call;
  // The current call and the signed-in user's call records as the telephony engine keeps them; none while
  // there is no engine (no call can then concern the page).
  std::function<const Observable<AppCallState>*()> callState;
  std::function<const Observable<QList<CdrModel>>*()> callRecords;
  // The contacts list above this page: its lines, whether it is there to save a contact through, saving one
  // (false when refused) and taking in a contact changed here.
  std::function<QList<DidModel>()> directoryLines;
  std::function<bool()> hasDirectory;
  std::function<QCoro::Task<bool>(QString name, QString phone)> addContact;
  std::function<void(const ContactModel&)> syncContact;
  // Filled by the program (presentation/program/conversation_ports.cpp), which sees the screens around this one.
  static ContactDetailsPorts program();
};

}  // namespace tolvane

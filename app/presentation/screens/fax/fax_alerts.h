#pragma once

// The fax screens' shared error toast and delete confirmation.

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>

namespace tolvane {

// A rate-limit reply reads "Too many requests…" whatever the title; any other failure shows the title over
// the failure's message.
void toastFaxError(const std::exception& failure, const QString& title);

// How long "Fax saved" stays: its message is the saved file's path.
inline constexpr int kFaxSavedToastMs = 5000;

// Asks with Cancel and a red Delete; true only when the user chose Delete.
QCoro::Task<bool> confirmFaxDelete(QString body, QString title);

}  // namespace tolvane

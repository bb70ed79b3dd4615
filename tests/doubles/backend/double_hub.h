#pragma once

// Where this test program gets its backend doubles: the hub of the CTest run that started it, else one
// the program starts on first use (server.py --hub-only) and stops when the QApplication goes.

#include "models/base_response_model.h"

#include <QByteArray>
#include <QString>

namespace tolvane::test {

// The hub's control address, or an empty string with `error` set.
QString doubleHub(QString* error);
// The hub of this program itself, started if need be; used when the CTest run's hub does not answer.
QString ownDoubleHub(QString* error);

// One JSON call to a control API over plain HTTP; a null Json when no JSON came back within 10 s. The Qt
// event loop runs meanwhile.
Json controlCall(const QByteArray& method, const QString& url, const Json& body = nullptr);

// Closes a double and waits until it is gone, without running the event loop: this happens in a fixture's
// destructor, where the case's objects may be half gone and its private D-Bus already stopped.
void closeDouble(const QString& hub, const QString& id);

}  // namespace tolvane::test

#pragma once

// The last step of quitting, once the calls have ended: a coroutine still suspended when the event loop ends
// is never resumed, and all it holds (its frames, a request's TLS set-up, a reply's buffers) is never freed.

#include <QCoro/QCoroTask>

namespace tolvane {

class ApiDatasource;

// `api` stops (its requests under way aborted, none sent from now on), then this waits for the requests and
// the window calls still under way to end, at most a second.
QCoro::Task<> endWorkUnderWay(ApiDatasource& api);

}  // namespace tolvane

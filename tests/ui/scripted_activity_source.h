#pragma once

// A recent-activity source that answers from `next`, counts its fetches and, while `hold` is set, keeps
// each fetch waiting until `release`.

#include "presentation/screens/dialer/recent_activity_source.h"

#include <QCoro/QCoroSignal>
#include <QObject>

#include <stdexcept>

namespace tolvane {

class ScriptedActivitySource : public QObject, public RecentActivitySource {
  Q_OBJECT
 public:
  RecentActivityFetch next;
  int fetches = 0;
  bool hold = false;
  bool fail = false;

  QCoro::Task<RecentActivityFetch> fetch(UserModel) override {
    ++fetches;
    if (hold) co_await qCoro(this, &ScriptedActivitySource::release);
    if (fail) throw std::runtime_error("inbox unavailable");
    // A copy: returning the member itself would hand it over and leave `next` empty.
    RecentActivityFetch answer = next;
    co_return answer;
  }

 Q_SIGNALS:
  void release();
};

}  // namespace tolvane

#pragma once

// The recent activity from the inbox's services: the four inbox lists, requested together, 40 of each.

#include "presentation/screens/dialer/recent_activity_source.h"

namespace tolvane {

class InboxActivitySource : public RecentActivitySource {
 public:
  static constexpr int kLimit = 40;
  QCoro::Task<RecentActivityFetch> fetch(UserModel user) override;
};

}  // namespace tolvane

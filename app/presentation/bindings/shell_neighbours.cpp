#include "presentation/bindings/shell_neighbours.h"

#include "core/registry.h"

namespace tolvane {

ShellNeighbours& ShellNeighbours::current() {
  return Registry::instance().service<ShellNeighbours>();
}

QCoro::Task<QList<TeamChatModel>> ShellNeighbours::teamChatsOf(UserModel) {
  co_return QList<TeamChatModel>{};
}

QCoro::Task<QList<SmsModel>> ShellNeighbours::smsOf(UserModel) {
  co_return QList<SmsModel>{};
}

}  // namespace tolvane

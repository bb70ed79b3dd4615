/*
 * Supplies the fixed, ordered list of tab owner names, built once on first use.
 */
#include "presentation/bindings/tab_hooks.h"

namespace tolvane {

const QStringList& tabHookOwners() {
  static const QStringList owners{QStringLiteral("home"), QStringLiteral("inbox"), QStringLiteral("contacts"),
                                  QStringLiteral("dialer")};
  return owners;
}

}  // namespace tolvane

#include "core/registry.h"

#include <QtGlobal>

#include <cstdlib>
#include <vector>

namespace tolvane {

Registry& Registry::instance() {
  static Registry registry;
  return registry;
}

Registry::~Registry() { reset(); }

void Registry::disposeEntry(Entry& e) {
  // Clear first: a destructor that looks itself up again must not see a dangling instance.
  void* object = e.instance;
  e.instance = nullptr;
  if (object && e.deleter) e.deleter(object);
}

void Registry::unfilledSeam(const char* typeName) {
  // The start-up check names every unfilled seam before the program runs; reaching one here is a fault.
  qFatal("Registry: nothing fills the seam %s", typeName);
  std::abort();
}

void Registry::disposeAccountScoped() {
  for (auto& [k, e] : entries_)
    if (e.scope == RegistryScope::Account) disposeEntry(e);
}

void Registry::reset() {
  // Newest registrations first is not knowable from a map; dispose route and account controllers before the
  // process-wide services they may use.
  for (RegistryScope scope : {RegistryScope::Route, RegistryScope::Account, RegistryScope::Process})
    for (auto& [k, e] : entries_)
      if (e.scope == scope) disposeEntry(e);
  entries_.clear();
}

}  // namespace tolvane

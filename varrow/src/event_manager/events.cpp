/*
 * Turns a C++ type into a short name for logs.
 */
#include "varrow/event_manager/events.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace varrow {

QString eventTypeName(std::type_index type) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : type.name());
  // "varrow::EventSdp" gives "EventSdp"; a name without "::" is returned whole.
  const int scope = name.lastIndexOf(QLatin1String("::"));
  return scope < 0 ? name : name.mid(scope + 2);
}

}  // namespace varrow

/*
 * Looks the installed toast presenter up in the registry at each call.
 */
#include "core/utils/toast_presenter.h"

#include "core/registry.h"

namespace tolvane {

ToastPresenter& ToastPresenter::current() { return Registry::instance().service<ToastPresenter>(); }

}  // namespace tolvane

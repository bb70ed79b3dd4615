#pragma once

#include <QTimer>

#include <initializer_list>
#include <memory>

#include "core/observable.h"

namespace tolvane {

// Runs `fn` once on the next turn of the event loop after any of `sources` changed, however many changed
// meanwhile (a stop clears several flags at once): one redraw per burst.
inline void watchBatched(std::initializer_list<const ObservableBase*> sources, QObject* context,
                         std::function<void()> fn) {
  auto queued = std::make_shared<bool>(false);
  auto run = std::make_shared<std::function<void()>>(std::move(fn));
  for (const ObservableBase* source : sources) {
    watch(source, context, [queued, run, context] {
      if (*queued) return;
      *queued = true;
      QTimer::singleShot(0, context, [queued, run] {
        *queued = false;
        (*run)();
      });
    });
  }
}

}  // namespace tolvane

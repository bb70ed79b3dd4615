/*
 * Runs each clip body on a thread of its own, where a raised generation counter marks the older
 * clips stale and a done flag lets a start join the workers that have finished.
 */
#include "platform/media/clip_workers.h"

#include <system_error>

namespace tolvane::media {
namespace {

std::atomic<int> liveWorkers{0};

}  // namespace

bool ClipWorkers::start(std::function<void(std::uint32_t generation)> body) {
  const std::uint32_t generation = ++generation_;
  joinFinished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  ++liveWorkers;
  try {
    std::thread thread([body = std::move(body), generation, done] {
      body(generation);
      --liveWorkers;
      // Set after the body returns, so a join that follows a true flag waits just for the thread
      // to exit.
      done->store(true);
    });
    workers_.push_back({std::move(thread), std::move(done)});
  } catch (const std::system_error&) {
    --liveWorkers;
    return false;
  }
  return true;
}

void ClipWorkers::end() {
  supersede();
  for (Worker& worker : workers_) worker.thread.join();
  workers_.clear();
}

void ClipWorkers::joinFinished() {
  std::erase_if(workers_, [](Worker& worker) {
    if (!worker.done->load()) return false;
    worker.thread.join();
    return true;
  });
}

int ClipWorkers::live() { return liveWorkers.load(); }

}  // namespace tolvane::media

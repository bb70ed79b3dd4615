#pragma once

// The worker threads of a clip player (Qt-free, so every platform's player uses it): one thread per clip,
// a generation counter that tells a clip it was superseded, and joining, so nothing plays on after the
// player. Finished workers are joined when the next clip starts, the rest when the player ends.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace tolvane::media {

class ClipWorkers {
 public:
  ClipWorkers() = default;
  ~ClipWorkers() { end(); }
  ClipWorkers(const ClipWorkers&) = delete;
  ClipWorkers& operator=(const ClipWorkers&) = delete;

  // The clip that plays is no longer current; its worker ends at its next check.
  void supersede() { ++generation_; }
  // Supersedes the clip that plays and runs `body` with the new clip's generation on a thread of its own.
  // False when no thread could be started.
  bool start(std::function<void(std::uint32_t generation)> body);
  bool isCurrent(std::uint32_t generation) const { return generation == generation_.load(); }
  // Supersedes and joins every worker.
  void end();

  // Workers of the process whose body has not returned yet.
  static int live();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void joinFinished();

  std::atomic<std::uint32_t> generation_{0};
  std::vector<Worker> workers_;
};

}  // namespace tolvane::media

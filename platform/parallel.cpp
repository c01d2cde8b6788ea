/*
 * Runs one function on several threads at once: workerCount picks how many threads from the CPUs
 * the process may use, and runOnWorkers starts the helpers, runs the caller's own share, joins
 * them and rethrows the first exception.
 */
#include "platform/parallel.h"

#include <sched.h>

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

unsigned workerCount() {
  unsigned n = 0;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
    n = static_cast<unsigned>(CPU_COUNT(&allowed));
  if (n == 0) n = std::thread::hardware_concurrency();
  // The result is clamped to 1..16, so 24 allowed CPUs give 16.
  return n == 0 ? 1 : (n > 16 ? 16 : n);
}

void runOnWorkers(unsigned workers, const std::function<void()>& work) {
  std::exception_ptr first;
  std::mutex lock;
  auto guarded = [&] {
    try {
      work();
    } catch (...) {
      const std::lock_guard<std::mutex> hold(lock);
      if (!first) first = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < workers; ++i) {
    try {
      helpers.emplace_back(guarded);
    } catch (const std::system_error&) {
      break;  // the caller and the helpers already started do the rest
    }
  }
  guarded();
  // Joining before the rethrow keeps first, lock and work alive while any helper may still use
  // them.
  for (std::thread& t : helpers) t.join();
  if (first) std::rethrow_exception(first);
}

}  // namespace platform

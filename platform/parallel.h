#pragma once
// Work shared among the machine's cores: the caller and helper threads all run the same
// function, which takes its pieces from a shared counter until none is left.

#include <functional>

namespace platform {

// Threads worth starting for work that keeps every core busy: the cores the process may
// use, at least 1 and at most 16.
unsigned workerCount();

// Runs `work` on the calling thread and on up to `workers` - 1 helper threads, and returns
// when every run has ended. Fewer helpers are started where the system refuses a thread.
// The first exception thrown by a run is rethrown here once all runs have ended; `work`
// should then let the other runs stop early (for example through a shared flag).
void runOnWorkers(unsigned workers, const std::function<void()>& work);

}  // namespace platform

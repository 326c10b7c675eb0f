// Running independent tasks on several threads.
#pragma once

#include <cstddef>
#include <functional>

namespace zvtool {

// The number of processors, at least 1.
unsigned processorCount();

// Runs task(i) for every i in [0, count) on up to `jobs` threads (the
// calling thread among them). After a task throws no new task starts, and
// the first exception is rethrown once every thread has stopped.
// `onDone`, when given, is called on the calling thread about ten times a
// second with the number of finished tasks.
void parallelFor(size_t count, unsigned jobs, const std::function<void(size_t)>& task,
                 const std::function<void(size_t)>& onDone = {});

}  // namespace zvtool

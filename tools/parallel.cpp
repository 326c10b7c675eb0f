/*
 * Spreads independent tasks over threads through one shared atomic counter: each worker claims the
 * next index, runs it and returns for another, so long and short tasks even out. The first
 * exception is kept, stops further tasks and is rethrown after the joins.
 */
#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zvtool {

unsigned processorCount() {
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency() returns 0 when it cannot tell.
    return n ? n : 1;
}

void parallelFor(size_t count, unsigned jobs, const std::function<void(size_t)>& task,
                 const std::function<void(size_t)>& onDone) {
    std::atomic<size_t> next{0}, done{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorMutex;
    const auto work = [&] {
        for (;;) {
            const size_t i = next.fetch_add(1);
            if (i >= count || failed.load()) return;
            try {
                task(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorMutex);
                if (!error) error = std::current_exception();
                failed = true;
            }
            done.fetch_add(1);
        }
    };
    if (jobs < 1) jobs = 1;
    const size_t threads = std::min<size_t>(jobs, count);
    std::vector<std::thread> pool;
    // With a progress callback every task runs on the pool, and the calling
    // thread reports; otherwise it takes tasks too.
    const size_t extra = onDone ? threads : (threads > 0 ? threads - 1 : 0);
    // With 4 jobs and 10 tasks, 3 threads start beside the caller, or 4 when the caller only
    // reports.
    for (size_t t = 0; t < extra; ++t) pool.emplace_back(work);
    if (onDone) {
        while (done.load() < count && !failed.load()) {
            onDone(done.load());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    } else {
        work();
    }
    // The workers use this function's locals by reference, so they must end before it returns or
    // reads `error`.
    for (std::thread& t : pool) t.join();
    if (error) std::rethrow_exception(error);
    if (onDone) onDone(done.load());
}

}  // namespace zvtool

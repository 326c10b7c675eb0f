// A progress bar on standard error, drawn only when standard error is a
// terminal and the work has taken more than half a second.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace zvtool {

class ProgressBar {
public:
    ProgressBar(size_t total, std::string label, bool enabled = true);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(size_t done);
    // Clears the bar's line.
    void finish();

private:
    size_t total_;
    std::string label_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace zvtool

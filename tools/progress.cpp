/*
 * Redraws a single status line on standard error by returning to its start each time, and erases
 * it when the work finishes or the object is destroyed.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace zvtool {

ProgressBar::ProgressBar(size_t total, std::string label, bool enabled)
    : total_(total), label_(std::move(label)), enabled_(enabled && isatty(STDERR_FILENO)),
      start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(size_t done) {
    if (!enabled_ || total_ == 0) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (!drawn_ && elapsed < 0.5) return;
    constexpr int kWidth = 30;
    // 12 of 40 tasks fill 30 * 12 / 40 = 9 of the 30 cells.
    const int filled = static_cast<int>(kWidth * done / total_);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r%s [%s] %zu/%zu  %.0f s", label_.c_str(), bar, done, total_, elapsed);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::finish() {
    if (drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        // Makes the destructor's call do nothing after an explicit finish().
        drawn_ = false;
    }
}

}  // namespace zvtool

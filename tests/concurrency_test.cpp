// Many threads compress, expand and decode different images at once, each
// with its own work area, output and destination; every result equals the
// one a single thread got. Run under ThreadSanitizer (preset tsan), which
// reports any shared state the calls write.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "decode/method10_decoder.h"
#include "decode/method20_decoder.h"
#include "decode/method5_decoder.h"
#include "test_page.h"
#include "zvrpak.h"

namespace zv {
namespace {

// One call and everything it needs; run() makes its own buffers, so jobs
// share nothing but their (read-only) inputs.
struct Job {
    // Returns the output bytes followed by the call's return value, so one vector comparison
    // checks both. Several threads call the same run() at once, so a job must only read what it
    // captured and build every buffer it writes inside the lambda.
    std::function<std::vector<uint8_t>()> run;
};

struct Compression {
    uint32_t method;
    uint32_t variant;
    uint32_t depth;
};

// Each entry yields two images, in this order: SetUp and addDecodes step through the table and
// images_ in parallel. For {5, 0x8002, 8} the two entry points differ: the DIB call moves bit 15
// of the variant into the options, the bits call leaves it in the variant.
const Compression kCompressions[] = {
    {3, 0, 1},   {4, 0, 1},   {5, 0, 1},   {5, 1, 4},   {5, 0x8002, 8}, {10, 0, 8},  {11, 1, 8},
    {20, 0, 24}, {20, 0, 32}, {21, 0, 24}, {22, 0, 32}, {22, 2, 24},    {240, 0, 4}, {240, 0, 8},
};

// Result bytes followed by the call's return value.
std::vector<uint8_t> withResult(std::vector<uint8_t> bytes, int32_t result) {
    // Low byte first, so 258 appends 2, 1, 0, 0. Callers that need the bare stream cut these four
    // bytes off again.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(result) >> (8 * i)));
    return bytes;
}

// Compresses the rectangle at (2, 1) that stops one column and one row short of the image's far
// edges, so offsets and row steps matter. A 40 x 8 image gives 37 x 6 pixels: columns 2 to 38,
// rows 1 to 6.
std::vector<uint8_t> compressImage(const test::Image& image, const Compression& c, bool viaBits) {
    const uint32_t type = ZV_COMPRESSION_TYPE(c.method, c.variant);
    const uint32_t w = image.width - 3, h = image.height - 2;
    std::vector<uint8_t> out(size_t{w} * h * 8 + 4096);
    if (viaBits) {
        // A negative width asks for mirrored rows, and a positive height means top-down here. The
        // work area is sized with the same arguments the compression gets.
        const auto bw = -static_cast<int32_t>(image.width), bh = static_cast<int32_t>(image.height);
        std::vector<uint8_t> work(static_cast<size_t>(ZVGetCompressBitsBufferSize(type, 2, 1, w, h, bw, bh, c.depth, 1)));
        const int32_t n = ZVCompressBitsImage(type, 2, 1, w, h, bw, bh, c.depth, 1, image.bits.data(),
                                              static_cast<int32_t>(image.pitch), out.data(),
                                              static_cast<uint32_t>(out.size()), work.data());
        out.resize(static_cast<size_t>(n));
        return withResult(out, n);
    }
    const ZVBitmapInfoHeader info = test::infoHeaderFor(image, true);
    std::vector<uint8_t> work(static_cast<size_t>(ZVGetCompressBufferSize(type, 2, 1, w, h, &info)));
    const int32_t n = ZVCompressImage(type, 2, 1, w, h, &info, 0, image.bits.data(), out.data(),
                                      static_cast<uint32_t>(out.size()), work.data());
    out.resize(static_cast<size_t>(n));
    return withResult(out, n);
}

class Concurrency : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 rng(7);
        for (const Compression& c : kCompressions) {
            for (int k = 0; k < 2; ++k) {
                images_.push_back(test::makeRandomImage(rng, 40 + rng() % 200, 8 + rng() % 24, c.depth));
            }
        }
        // Build the jobs once every image has its final address.
        size_t i = 0;
        for (const Compression& c : kCompressions) {
            for (int k = 0; k < 2; ++k, ++i) {
                const test::Image& image = images_[i];
                // The bits call answers 0 for method 240, so both of its images go through the DIB
                // call. For the other methods the second image of each pair takes the bits call.
                const bool viaBits = c.method != 240 && k == 1;
                // The image is captured by reference, so images_ must not grow from here on: a
                // reallocation would leave the jobs with dangling references. c and viaBits are
                // copied.
                jobs_.push_back({[&image, c, viaBits] { return compressImage(image, c, viaBits); }});
                if (c.method == 240) addExpansions(image, c.depth);
            }
        }
        for (const test::Image& image : images_) {
            if (image.bitsPerPixel != 1) continue;
            jobs_.push_back({[&image] {
                std::vector<uint8_t> out(image.bits.size() * 2 + 16);
                const int32_t n = ZVCompressGlyph(image.pitch * 8, image.height, image.bits.data(), out.data(),
                                                  static_cast<uint32_t>(out.size()));
                out.resize(static_cast<size_t>(n));
                return withResult(out, n);
            }});
        }
        addDecodes();
    }

    // Expansion of the image's method-240 stream, whole and a rectangle.
    void addExpansions(const test::Image& image, uint32_t depth) {
        const std::vector<uint8_t> coded = compressImage(image, {240, 0, depth}, false);
        // Drops the four result bytes to leave the bare stream. Growing a deque at its end keeps
        // references to older elements valid, so jobs can hold on to theirs.
        auto& stream = streams_.emplace_back(coded.begin(), coded.end() - 4);
        const uint32_t w = image.width - 3, h = image.height - 2;
        jobs_.push_back({[&stream, w, h, depth] {
            ZVBitmapInfoHeader info{};
            info.biWidth = static_cast<int32_t>(w);
            info.biHeight = static_cast<int32_t>(h);
            info.biBitCount = static_cast<uint16_t>(depth);
            info.biCompression = depth == 4 ? ZV_BI_RLE4 : ZV_BI_RLE8;
            info.biSizeImage = static_cast<uint32_t>(stream.size());
            std::vector<uint8_t> out(size_t{w + 4} * h, 0x5A);
            return withResult(out, ZVExpandRLE(&info, stream.data(), out.data()));
        }});
        jobs_.push_back({[&stream, w, h, depth] {
            std::vector<uint8_t> out(size_t{w} * h, 0xA5);
            const int32_t pitch = static_cast<int32_t>(w);
            // The rectangle starts at (1, 1) and leaves a one-pixel border. w is at least 37 and h
            // at least 6, so its size stays positive.
            const int32_t n = ZVExpandBitsRLE(1, 1, static_cast<int32_t>(w) - 2, static_cast<int32_t>(h) - 2,
                                              static_cast<int32_t>(w), static_cast<int32_t>(h),
                                              depth == 4 ? ZV_BI_RLE4 : ZV_BI_RLE8, stream.data(),
                                              static_cast<uint32_t>(stream.size()), out.data(), pitch);
            return withResult(out, n);
        }});
    }

    // The decoders' shared code tables are built on first use: decoding
    // from many threads at once starts them together.
    void addDecodes() {
        size_t i = 0;
        for (const Compression& c : kCompressions) {
            for (int k = 0; k < 2; ++k, ++i) {
                // The increment of i sits in the loop header, so it advances past skipped entries
                // too and images_[i] keeps matching c.
                if (k != 0 || (c.method != 5 && c.method != 10 && c.method != 20)) continue;
                const test::Image& image = images_[i];
                const std::vector<uint8_t> coded = compressImage(image, c, false);
                auto& stream = streams_.emplace_back(coded.begin(), coded.end() - 4);
                const uint32_t w = image.width - 3, h = image.height - 2;
                jobs_.push_back({[&stream, c, w, h] {
                    const decode::DecodeResult r =
                        c.method == 5    ? decode::decodeMethod5(stream.data(), stream.size(), w, h, c.depth)
                        : c.method == 10 ? decode::decodeMethod10(stream.data(), stream.size(), w, h)
                                         : decode::decodeMethod20(stream.data(), stream.size(), w, h, 0);
                    return withResult(r.data, r.ok() ? 1 : 0);
                }});
            }
        }
    }

    std::vector<test::Image> images_;
    std::deque<std::vector<uint8_t>> streams_;  // jobs hold references: no reallocation
    std::vector<Job> jobs_;
};

TEST_F(Concurrency, ManyThreadsGiveTheSingleThreadedResults) {
    std::vector<std::vector<uint8_t>> expected;
    // Runs before any thread exists, so expected[i] is the single-threaded result of jobs_[i].
    for (const Job& job : jobs_) expected.push_back(job.run());
    for (const auto& e : expected) ASSERT_GE(e.size(), 4u);

    constexpr unsigned kThreads = 8, kRounds = 10;
    std::atomic<unsigned> mismatches{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
        // The workers spin until go is set, so the first ones cannot finish their rounds before
        // the last has been created. t is copied because the loop changes it.
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            // Each thread walks the jobs in its own order.
            std::vector<size_t> order(jobs_.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            // Seeding with the thread's index gives a shuffle that repeats from one run of the
            // test to the next.
            std::shuffle(order.begin(), order.end(), std::mt19937(t));
            for (unsigned round = 0; round < kRounds; ++round)
                for (size_t i : order)
                    if (jobs_[i].run() != expected[i]) ++mismatches;
        });
    }
    go = true;
    // The threads use this function's locals by reference, so they have to end before the count is
    // read and before those locals go away.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0u);
}

}  // namespace
}  // namespace zv

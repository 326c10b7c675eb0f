// BI_RLE8 pixels stored straight into destination rows: one byte per pixel,
// in the destination and in the data of an absolute run (the direct
// `Pixels` of rle_item_loop.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "expand/exact_store.h"

namespace zv {

// k data bytes, brought up to an even count.
inline uint32_t rle8DataBytes(uint32_t k) { return (k + 1) & ~1u; }

struct Rle8Pixels {
    static constexpr bool kStaged = false;

    static uint32_t dataBytes(uint32_t k) { return rle8DataBytes(k); }

    static void storeRun(uint8_t* row, int64_t c0, int64_t c1, int64_t, int64_t, uint8_t v) {
        fillBytes(row + c0, v, static_cast<size_t>(c1 - c0));
    }

    static void storeAbsolute(uint8_t* row, int64_t c0, int64_t c1, int64_t, int64_t j, const uint8_t* data) {
        copyBytes(row + c0, data + j, static_cast<size_t>(c1 - c0));
    }

    static void zeroFill(uint8_t* row, int64_t c0, int64_t c1, int64_t = 0) {
        fillBytes(row + c0, 0, static_cast<size_t>(c1 - c0));
    }

    static void zeroFillRow(uint8_t* row, int64_t width) {
        if (row != nullptr) zeroFill(row, 0, width);
    }
};

}  // namespace zv

// BI_RLE8 pixels stored straight into destination rows: one byte per pixel,
// in the destination and in the data of an absolute run (the direct
// `Pixels` of rle_item_loop.h).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "core/rle_items.h"
#include "expand/exact_store.h"

namespace zv {

struct Rle8Pixels {
    static constexpr bool kStaged = false;

    static uint32_t dataBytes(uint32_t k) { return rle8DataBytes(k); }

    static void storeRun(uint8_t* row, int64_t c0, int64_t c1, [[maybe_unused]] int64_t width, int64_t, uint8_t v) {
        assert(0 <= c0 && c0 < c1 && c1 <= width);
        fillBytes(row + c0, v, static_cast<size_t>(c1 - c0));
    }

    static void storeAbsolute(uint8_t* row, int64_t c0, int64_t c1, [[maybe_unused]] int64_t width, int64_t j, const uint8_t* data) {
        assert(0 <= c0 && c0 < c1 && c1 <= width);
        copyBytes(row + c0, data + j, static_cast<size_t>(c1 - c0));
    }

    static void zeroFill(uint8_t* row, int64_t c0, int64_t c1, [[maybe_unused]] int64_t width) {
        assert(0 <= c0 && c0 < c1 && c1 <= width);
        fillBytes(row + c0, 0, static_cast<size_t>(c1 - c0));
    }

    static void zeroFillRow(uint8_t* row, int64_t width) {
        if (row != nullptr) zeroFill(row, 0, width, width);
    }
};

}  // namespace zv

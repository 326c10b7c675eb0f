// Method 11: lossy 8-bit images as coded 4 x 4 blocks.
//
// Stream (no header; the decoder gets width and height elsewhere):
//
//   block row 0: block(0,0) block(0,1) ... [edge block]   predictors from 0
//   block row 1: block(1,0) ...                           predictors from 0
//   ...
//   [edge block row]                                      last byte 0-padded
//
// Each block is count + 1 codes of kMethod10Codes (see block_coder.h), packed
// least significant bit first with no alignment between blocks or rows. A
// block narrower or shorter than 4 x 4 at the right or bottom edge repeats
// its last column to the right, then its last row downwards.
//
// Variants: 1 quantises every coefficient but the DC one bit coarser; all
// others use the finer table.
//
// Capacity: room is tested after each full block row (not after the edge
// block row) and after the final flush; the call fails when it is 0 there,
// so a stream that ends exactly at the buffer's end needs one spare byte.
//
// State: the code and quantisation tables are constexpr; the writer and
// predictors live on the stack, the fast coder's batch of eight blocks in
// the work area's method state.
#include "block/method11.h"

#include <cassert>
#include <cstdint>

#include "core/encoders.h"
#include "block/block_batch.h"
#include "block/quant_tables.h"
#include "core/bit_writer.h"
#include "huffman/code_table.h"

#include "core/simd.h"

namespace zv {
namespace {

// Fills `block` from the block whose left column is `x`, holding `columns`
// (1..4) real columns; the last one is repeated to the right.
void loadBlock(const BlockRowPointers& rows, uint32_t x, unsigned columns, int16_t (&block)[16]) {
    assert(columns >= 1 && columns <= 4);
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) block[4 * r + c] = rows[r][x + (c < columns ? c : columns - 1)];
}

// Eight full blocks from column x on, element-major.
void gatherBatch(const BlockRowPointers& rows, uint32_t x, BlockBatch& batch) {
#if ZV_SIMD_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (unsigned r = 0; r < 4; ++r) {
        // Bytes 4k + c of the 32 pixels: column c of block k. Three rounds
        // of byte interleaving gather each column's eight bytes.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + x + 16));
        const __m128i t0 = _mm_unpacklo_epi8(a, b), t1 = _mm_unpackhi_epi8(a, b);
        const __m128i u0 = _mm_unpacklo_epi8(t0, t1), u1 = _mm_unpackhi_epi8(t0, t1);
        const __m128i columns01 = _mm_unpacklo_epi8(u0, u1), columns23 = _mm_unpackhi_epi8(u0, u1);
        auto* out = reinterpret_cast<__m128i*>(batch.values[4 * r]);
        _mm_store_si128(out + 0, _mm_unpacklo_epi8(columns01, zero));
        _mm_store_si128(out + 1, _mm_unpackhi_epi8(columns01, zero));
        _mm_store_si128(out + 2, _mm_unpacklo_epi8(columns23, zero));
        _mm_store_si128(out + 3, _mm_unpackhi_epi8(columns23, zero));
    }
#else
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            for (unsigned lane = 0; lane < 8; ++lane) batch.values[4 * r + c][lane] = rows[r][x + 4 * lane + c];
#endif
}

// True when the 32 pixels from column x of all four rows are equal.
bool uniformBatch(const BlockRowPointers& rows, uint32_t x) {
#if ZV_SIMD_SSE2
    const __m128i value = _mm_set1_epi8(static_cast<char>(rows[0][x]));
    __m128i same = _mm_cmpeq_epi8(value, value);
    for (unsigned r = 0; r < 4; ++r) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + x + 16));
        same = _mm_and_si128(same, _mm_and_si128(_mm_cmpeq_epi8(a, value), _mm_cmpeq_epi8(b, value)));
    }
    return _mm_movemask_epi8(same) == 0xFFFF;
#else
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 32; ++c)
            if (rows[r][x + c] != rows[0][x]) return false;
    return true;
#endif
}

}  // namespace

uint64_t method11FastRowRoom(uint32_t width) { return fastBlocksRoom((uint64_t{width} + 3) / 4); }

void encodeMethod11BlockRowExact(BlockCoder& coder, const BlockRowPointers& rows, uint32_t width) {
    BlockPredictor predictor;
    int16_t block[16];
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        loadBlock(rows, x, 4, block);
        encodeBlock(block, predictor, coder);
    }
    if (x < width) {
        loadBlock(rows, x, width - x, block);
        encodeBlock(block, predictor, coder);
    }
}

void encodeMethod11BlockRowFast(BlockCoder& coder, const BatchQuant& quant, const BlockRowPointers& rows,
                                uint32_t width, BlockBatch& batch) {
    BlockPredictor predictor;
    BitWriter local = coder.writer;  // kept in registers; stores cannot alias it
    uint32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        if (uniformBatch(rows, x)) {
            // Eight flat blocks of one value: the first is coded, the
            // other seven repeat it.
            putFlatBlockFast(local, kMethod10BatchCodes, coder.quant, rows[0][x], predictor);
            putRepeatedFlatBlocksFast(local, kMethod10BatchCodes, 7);
            continue;
        }
        gatherBatch(rows, x, batch);
        transformBatch(batch, quant);
        for (unsigned lane = 0; lane < 8; ++lane) putBlockFast<BlockReach::kUpTo7>(local, kMethod10BatchCodes, batch, lane, predictor);
    }
    local.storeFast();  // at most 7 bits left pending for the exact writer
    coder.writer = local;
    // The last 0..7 blocks, the edge block among them, one at a time.
    int16_t block[16];
    for (; x < width; x += 4) {
        const uint32_t columns = width - x < 4 ? width - x : 4;
        loadBlock(rows, x, columns, block);
        encodeBlock(block, predictor, coder);
    }
}

int32_t compressMethod11(const EncoderCall& call) {
    const WorkAreaHeader& h = call.header;
    if (h.bitsPerPixel != 8) return 0;

    BitWriter writer;
    writer.start(h.output, h.outputSize);
    const unsigned quantIndex = method11QuantIndex(h.variant);
    BlockCoder coder{kMethod10Codes, writer, kMethod11Quant[quantIndex]};
    BlockBatch& batch = workAreaScratch<BlockBatch>(call);
    const uint64_t fastRoom = method11FastRowRoom(h.width);
    const auto encodeRow = [&](uint32_t top, uint32_t rowCount) {
        BlockRowPointers rows;
        for (uint32_t r = 0; r < 4; ++r) rows[r] = rowAddress(h, top + (r < rowCount ? r : rowCount - 1));
        if (writer.room >= fastRoom) {
            encodeMethod11BlockRowFast(coder, kMethod11BatchQuant[quantIndex], rows, h.width, batch);
        } else {
            encodeMethod11BlockRowExact(coder, rows, h.width);
        }
    };

    const uint32_t blockRows = h.height / 4, edgeHeight = h.height % 4;
    for (uint32_t i = 0; i < blockRows; ++i) {
        encodeRow(4 * i, 4);
        if (writer.room == 0) return 0;
    }
    if (edgeHeight > 0) encodeRow(4 * blockRows, edgeHeight);
    writer.flushBits();
    if (writer.room == 0) return 0;
    return static_cast<int32_t>(h.outputSize - writer.room);
}

}  // namespace zv

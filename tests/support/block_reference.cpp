/*
 * Codes a rectangle of pixels as quantised 4 x 4 transform blocks packed into a bit stream. The
 * method functions gather blocks, repeating edge pixels, and pass them to codeBlock, which turns
 * each into byte symbols; a Table maps symbols to codes and Writer packs their bits. A Predictor
 * carries DC and count from one block to the next, so blocks must be coded in order, each run with
 * its own predictor. Writer appends to the result's own byte vector and counts down the room left.
 */
#include "block_reference.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace zv::test::reference {
namespace {

// ---- Code tables ---------------------------------------------------------

struct Code {
    uint32_t bits = 0;  // first bit to send in bit 0
    unsigned length = 0;
};
using Table = std::array<Code, 256>;

// Canonical codes from a count of codes per length 1..12, handed out to the
// symbols 0, +1, -1, +2, -2, ..., +127, -127, -128.
Table canonicalTable(const std::array<unsigned, 12>& counts) {
    // The counts must add up to 256: a symbol not reached by i would keep length 0 and send
    // nothing.
    Table table{};
    uint32_t code = 0;
    unsigned i = 0;
    for (unsigned length = 1; length <= 12; ++length) {
        // Doubling at each new length keeps the codes prefix-free. After 00 and 01 at length 2,
        // code is 2 and becomes 4, so the first code of length 3 is 100, stored reversed as 1.
        code *= 2;
        for (unsigned n = 0; n < counts[length - 1]; ++n) {
            const unsigned k = (i + 1) / 2;
            // Odd i gives +k and even i gives -k as a byte: i = 3 gives 2, i = 4 gives 254 (-2)
            // and i = 255 gives 128, the byte of -128.
            const unsigned symbol = i == 0 ? 0 : (i % 2 == 1 ? k : 256 - k);
            uint32_t reversed = 0;
            for (unsigned b = 0; b < length; ++b)
                if (code & (1u << (length - 1 - b))) reversed |= 1u << b;
            table[symbol] = {reversed, length};
            ++code;
            ++i;
        }
    }
    return table;
}

// Category code of the magnitude's bit count, then that many magnitude bits
// (of v - 1 for negative v).
Table categoryTable() {
    static constexpr Code kCategory[9] = {{0, 2}, {2, 2}, {1, 2}, {3, 4}, {11, 4},
                                          {7, 5}, {23, 5}, {15, 5}, {31, 5}};
    Table table{};
    for (int v = -128; v <= 127; ++v) {
        const int magnitude = v < 0 ? -v : v;
        unsigned k = 0;
        while ((magnitude >> k) != 0) ++k;
        Code code = kCategory[k];
        if (k >= 1 && k <= 7) {
            // The top extra bit is 1 for positive and 0 for negative values. For v = 3, k is 2 and
            // extra is 3, so bits become 1 | 3 << 2 = 13; for v = -3, extra is -4 & 3 = 0 and bits
            // stay 1. Only -128 reaches k = 8, so it needs no extra bits.
            const uint32_t extra = static_cast<uint32_t>(v > 0 ? v : v - 1) & ((1u << k) - 1);
            code.bits |= extra << code.length;
            code.length += k;
        }
        table[static_cast<uint8_t>(v)] = code;
    }
    return table;
}

const Table& tableFor(uint32_t method) {
    static const Table method11 = canonicalTable({0, 2, 1, 1, 3, 4, 5, 6, 12, 14, 24, 184});
    static const Table category = categoryTable();
    return method == 11 ? method11 : category;
}

// ---- Bit writer: one bit at a time ----------------------------------------

struct Writer {
    std::vector<uint8_t>& out;
    uint32_t room;
    unsigned pending = 0;  // bits in `current`
    uint8_t current = 0;

    // Once room is 0, bytes are dropped but the bit state still advances, so coding can run on
    // past a full buffer and the callers find out afterwards from room == 0.
    void completeByte() {
        if (room > 0) {
            out.push_back(current);
            --room;
        }
        current = 0;
        pending = 0;
    }
    void put(Code code) {
        for (unsigned b = 0; b < code.length; ++b) {
            if ((code.bits >> b) & 1u) current = static_cast<uint8_t>(current | (1u << pending));
            if (++pending == 8) completeByte();
        }
    }
    // Pads a partial last byte with zeros in its high bits; on a byte boundary it adds nothing.
    void flush() {
        if (pending > 0) completeByte();
    }
    void restart() {
        current = 0;
        pending = 0;
    }
};

// ---- The block operation ---------------------------------------------------

int16_t wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

// Scan position of coefficient (v, h).
constexpr int kScan[4][4] = {
    {0, 2, 4, 7},     // v = 0: h = 0..3
    {1, 5, 8, 11},    // v = 1
    {3, 9, 12, 14},   // v = 2
    {6, 10, 13, 15},  // v = 3
};

struct Predictor {
    int16_t dc = 0;
    int16_t count = 0;
};

// Overwrites x, in scan order, with the DC difference, the clamped coefficients up to the last
// nonzero one, then zeros. A flat block of 100 with shift[0] = 4 sums to 1600, so q[0] is 100 and
// count is 1; a fresh predictor makes that symbols 1 and 100, and the same block again gives 0 and
// 0. With a null writer the symbols are only returned.
std::vector<uint8_t> codeBlock(int16_t x[16], const uint16_t shift[16], Predictor& p, const Table& table,
                               Writer* writer) {
    // Row pass, 16-bit results.
    int16_t rows[4][4];
    for (int r = 0; r < 4; ++r) {
        const int32_t a = x[4 * r], b = x[4 * r + 1], c = x[4 * r + 2], d = x[4 * r + 3];
        rows[r][0] = wrap16((a + b) + (c + d));
        rows[r][1] = wrap16((a + b) - (c + d));
        rows[r][2] = wrap16((a - b) - (c - d));
        rows[r][3] = wrap16((a - b) + (c - d));
    }
    // Column pass: pair sums wrap to 16 bits, the final sums do not.
    int16_t q[16];
    for (int h = 0; h < 4; ++h) {
        const int32_t s01 = wrap16(rows[0][h] + rows[1][h]);
        const int32_t s23 = wrap16(rows[2][h] + rows[3][h]);
        const int32_t d01 = wrap16(rows[0][h] - rows[1][h]);
        const int32_t d23 = wrap16(rows[2][h] - rows[3][h]);
        const int32_t coefficient[4] = {s01 + s23, s01 - s23, d01 - d23, d01 + d23};
        for (int v = 0; v < 4; ++v) {
            const int k = kScan[v][h];
            // Half the divisor, so every shift must be at least 1. Ties round upwards: with a
            // shift of 4, 24 becomes 2 and -24 becomes -1.
            const int32_t round = 1 << (shift[k] - 1);
            q[k] = wrap16((coefficient[v] + round) >> shift[k]);
        }
    }
    const int16_t q0 = q[0];
    // The difference is kept in 16 bits here although its symbol carries only the low 8; the
    // predictor takes the full quantised DC, so that cut does not build up.
    x[0] = wrap16(q0 - p.dc);
    p.dc = q0;
    int n = 0;
    // The search runs on unclamped values and leaves out DC, so count goes from 1, with no nonzero
    // AC coefficient, to 16.
    for (int k = 15; k >= 1; --k)
        if (q[k] != 0) {
            n = k;
            break;
        }
    const int count = n + 1;
    std::vector<uint8_t> symbols;
    // The difference is taken modulo 256: a count falling from 6 to 1 is sent as 251, the byte of
    // -5.
    symbols.push_back(static_cast<uint8_t>((count & 0xFF) - (p.count & 0xFF)));
    p.count = static_cast<int16_t>(count);
    symbols.push_back(static_cast<uint8_t>(x[0]));
    for (int k = 1; k < 16; ++k) {
        if (k <= n && count > 1) {
            x[k] = std::clamp<int16_t>(q[k], -128, 127);
            symbols.push_back(static_cast<uint8_t>(x[k]));
        } else {
            x[k] = 0;
        }
    }
    if (writer)
        for (uint8_t s : symbols) writer->put(table[s]);
    return symbols;
}

// ---- Method 11 ---------------------------------------------------------------

BlockResult method11(const BlockCall& call, const std::vector<uint8_t>& samples) {
    BlockResult result;
    if (call.bitsPerPixel != 8) return result;
    uint16_t shift[16];
    static constexpr uint16_t kShift[2][16] = {{4, 4, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7},
                                               {4, 5, 5, 6, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8}};
    std::copy_n(kShift[call.variant == 1 ? 1 : 0], 16, shift);
    const Table& table = tableFor(11);
    Writer writer{result.bytes, call.outputSize};
    const uint32_t w = call.width, h = call.height;
    auto pixel = [&](uint32_t row, uint32_t col) { return samples[size_t{row} * w + col]; };
    // Element (r, c) of the area at (top, left) with `rows` x `cols` real
    // pixels: the last column repeated to the right, then the last row down.
    auto codeArea = [&](uint32_t top, uint32_t left, uint32_t rows, uint32_t cols, Predictor& p) {
        // With w = 10 the third block starts at column 8 with cols = 2 and reads columns 8, 9, 9,
        // 9.
        int16_t block[16];
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c)
                block[4 * r + c] = pixel(top + std::min(r, rows - 1), left + std::min(c, cols - 1));
        codeBlock(block, shift, p, table, &writer);
    };
    const uint32_t blocksAcross = w / 4, edgeWidth = w % 4, blockRows = h / 4, edgeHeight = h % 4;
    for (uint32_t i = 0; i < blockRows; ++i) {
        // Prediction starts afresh on each row of blocks, but the bits run on: a row may end
        // inside a byte that the next row completes.
        Predictor p;
        for (uint32_t j = 0; j < blocksAcross; ++j) codeArea(4 * i, 4 * j, 4, 4, p);
        if (edgeWidth > 0) codeArea(4 * i, 4 * blocksAcross, 4, edgeWidth, p);
        if (writer.room == 0) return result;
    }
    if (edgeHeight > 0) {
        Predictor p;
        for (uint32_t j = 0; j < blocksAcross; ++j) codeArea(4 * blockRows, 4 * j, edgeHeight, 4, p);
        if (edgeWidth > 0) codeArea(4 * blockRows, 4 * blocksAcross, edgeHeight, edgeWidth, p);
    }
    writer.flush();
    // Filling the buffer exactly also counts as running out: 100 bytes of codes need an outputSize
    // of at least 101. The stored bytes stay in the result while returned remains 0.
    if (writer.room == 0) return result;
    result.returned = static_cast<int32_t>(call.outputSize - writer.room);
    return result;
}

// ---- Methods 21 and 22 -------------------------------------------------------

struct PlaneValues {
    int16_t redDifference, blueDifference, luma;
};

BlockResult colourMethod(const BlockCall& call, const std::vector<uint8_t>& samples) {
    BlockResult result;
    if (call.bitsPerPixel != 24 && call.bitsPerPixel != 32) return result;
    const bool m22 = call.method == 22;
    const uint32_t v = call.variant & 0xFFFF;
    if (m22 && v > 2) return result;
    uint16_t shift[16];
    // The variant raises only the AC shifts of method 22: variant 2 gives 6 for k = 0, 8 for k =
    // 1..7 and 9 from there on. Method 21 ignores it.
    for (int k = 0; k < 16; ++k)
        shift[k] = static_cast<uint16_t>(k == 0 ? 6 : (k <= 7 ? 6 : 7) + (m22 ? v : 0));
    const Table& table = tableFor(call.method);
    const uint32_t w = call.width, h = call.height, bytes = call.bitsPerPixel / 8;
    const uint32_t B = m22 ? 8 : 4;

    // The pixel read at processed row `row`, reading position `col`.
    auto convert = [&](uint32_t row, uint32_t col) {
        const uint32_t memoryColumn = call.mirrored ? w - 1 - col : col;
        const uint8_t* px = &samples[(size_t{row} * w + memoryColumn) * bytes];
        const int b0 = px[0], b1 = px[1], b2 = px[2];
        const int red = call.options == 1 ? b0 : b2;
        const int blue = call.options == 1 ? b2 : b0;
        const int green = b1;
        // Grey pixels give 508 for both differences. The differences span -2..1018 and luma
        // 0..1020, so with the DC shift of 6 a quantised DC lies in 0..255: (16 * -2 + 32) >> 6 is
        // 0 and (16 * 1020 + 32) >> 6 is 255.
        return PlaneValues{static_cast<int16_t>(2 * (red - green) + 508),
                           static_cast<int16_t>(2 * (blue - green) + 508),
                           static_cast<int16_t>(red + 2 * green + blue)};
    };

    Writer writer{result.bytes, call.outputSize};
    auto codeBand = [&](uint32_t top, uint32_t bandRows) {
        const size_t start = result.bytes.size();
        const uint32_t startRoom = writer.room;
        for (int k = 0; k < 8; ++k) result.bytes.push_back(0);  // header's place
        // The header bypasses Writer, so its bytes are taken off room by hand. Callers check room
        // first, because with fewer than 8 left the unsigned count would wrap.
        writer.room -= 8;
        writer.restart();
        // Fresh predictors, together with the flush at the end, make each band independent of the
        // others. Method 21 leaves p[3] unused.
        Predictor p[4];
        const uint32_t areas = (w + B - 1) / B;
        for (uint32_t a = 0; a < areas; ++a) {
            const uint32_t left = a * B;
            const uint32_t cols = std::min(B, w - left);
            // B x B planes of the area; missing rows read the last real
            // row again, missing columns repeat the last converted value.
            int16_t P[8][8], Q[8][8], L[8][8];
            for (uint32_t r = 0; r < B; ++r)
                for (uint32_t c = 0; c < B; ++c) {
                    const PlaneValues pv = convert(top + std::min(r, bandRows - 1), left + std::min(c, cols - 1));
                    P[r][c] = pv.redDifference;
                    Q[r][c] = pv.blueDifference;
                    L[r][c] = pv.luma;
                }
            int16_t block[16];
            if (!m22) {
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) block[4 * r + c] = P[r][c];
                codeBlock(block, shift, p[0], table, &writer);
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) block[4 * r + c] = Q[r][c];
                codeBlock(block, shift, p[1], table, &writer);
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) block[4 * r + c] = L[r][c];
                codeBlock(block, shift, p[2], table, &writer);
                continue;
            }
            // Averages each 2 x 2 group into block, rounding to nearest: 508, 508, 509 and 510 sum
            // to 2035, and 2037 >> 2 is 509.
            auto halve = [&](int16_t (&plane)[8][8]) {
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j) {
                        const int32_t sum = plane[2 * i][2 * j] + plane[2 * i][2 * j + 1] +
                                            plane[2 * i + 1][2 * j] + plane[2 * i + 1][2 * j + 1] + 2;
                        block[4 * i + j] = static_cast<int16_t>(sum >> 2);
                    }
            };
            halve(P);
            codeBlock(block, shift, p[0], table, &writer);
            halve(Q);
            codeBlock(block, shift, p[1], table, &writer);
            // Row offset, column offset and predictor of each luma quadrant. The upper two share
            // p[2] and the lower two p[3], so each predictor follows one row of luma blocks across
            // the band.
            static constexpr int kQuadrant[4][3] = {{0, 0, 2}, {0, 4, 2}, {4, 0, 3}, {4, 4, 3}};
            for (const auto& quadrant : kQuadrant) {
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) block[4 * r + c] = L[quadrant[0] + r][quadrant[1] + c];
                codeBlock(block, shift, p[quadrant[2]], table, &writer);
            }
        }
        writer.flush();
        // Known only after the flush, and includes the header: 300 bytes of codes give 308, stored
        // high byte first as 0, 0, 1, 52.
        const uint32_t bandLength = startRoom - writer.room;
        const uint32_t bandWidth = w & 0xFFFF;
        const uint8_t header[8] = {
            static_cast<uint8_t>(bandLength >> 24), static_cast<uint8_t>(bandLength >> 16),
            static_cast<uint8_t>(bandLength >> 8),  static_cast<uint8_t>(bandLength),
            static_cast<uint8_t>(bandWidth >> 8),   static_cast<uint8_t>(bandWidth),
            static_cast<uint8_t>(bandRows >> 8),    static_cast<uint8_t>(bandRows)};
        std::copy_n(header, 8, result.bytes.begin() + static_cast<std::ptrdiff_t>(start));
    };

    const uint32_t bands = h / B, edgeHeight = h % B;
    for (uint32_t band = 0; band < bands; ++band) {
        // A band needs room for its header and at least one byte of codes; otherwise coding stops
        // with returned still 0.
        if (writer.room <= 8) return result;
        codeBand(band * B, B);
    }
    if (edgeHeight > 0) {
        if (writer.room <= 8) return result;
        codeBand(bands * B, edgeHeight);
    }
    if (writer.room == 0) return result;
    result.returned = static_cast<int32_t>(call.outputSize - writer.room);
    return result;
}

}  // namespace

BlockResult encodeBlocks(const BlockCall& call, const std::vector<uint8_t>& samples) {
    if (call.method == 11) return method11(call, samples);
    if (call.method == 21 || call.method == 22) return colourMethod(call, samples);
    return {};
}

std::vector<uint8_t> encodeOneBlock(uint32_t method, int16_t block[16], const uint16_t shift[16],
                                    int16_t& previousDc, int16_t& previousCount) {
    // Predictors are copied in and back out, so successive calls with the same variables behave
    // like one run of blocks.
    Predictor p{previousDc, previousCount};
    std::vector<uint8_t> symbols = codeBlock(block, shift, p, tableFor(method), nullptr);
    previousDc = p.dc;
    previousCount = p.count;
    return symbols;
}

}  // namespace zv::test::reference

// Plain models of the method-240 encoders and the run-length expanders; see
// rle_reference.h. Every rule is written out one step at a time, so that a
// reader can check each line against the format's description.
#include "rle_reference.h"

#include <algorithm>
#include <initializer_list>

namespace zv::test::reference {
namespace {

// ============================================================== encoder

// The output with its remaining capacity. Every group of bytes is checked
// against its own requirement before anything of it is written; the first
// shortfall fails the whole call.
class GroupWriter {
public:
    GroupWriter(uint32_t outputSize, std::vector<uint8_t>& output)
        : outputSize_(outputSize), remaining_(outputSize), output_(output) {
        output_.clear();
    }

    bool failed() const { return failed_; }
    uint32_t remaining() const { return remaining_; }

    // Writes `bytes` when at least `required` bytes of capacity remain.
    void group(const std::vector<uint8_t>& bytes, uint32_t required) {
        // `required` may be more than the group's size: an encoded run has two bytes but asks for
        // 3, so it must leave one to spare. Failure is final, and groups written earlier stay in
        // the output.
        if (failed_) return;
        if (remaining_ < required) {
            failed_ = true;
            return;
        }
        output_.insert(output_.end(), bytes.begin(), bytes.end());
        remaining_ -= static_cast<uint32_t>(bytes.size());
    }
    void group(std::initializer_list<uint8_t> bytes, uint32_t required) {
        group(std::vector<uint8_t>(bytes), required);
    }

    // The extra check after a 4-bit run inside a row.
    void requireRemaining(uint32_t bytes) {
        if (!failed_ && remaining_ < bytes) failed_ = true;
    }

    int32_t finish() {
        if (failed_) return 0;
        // Needs at least one row, since it rewrites the second byte of the last 00 00. That pair
        // asked for 3 bytes, so a successful result is at most outputSize - 1.
        output_.back() = 0x01;  // the last end of line becomes end of bitmap
        return static_cast<int32_t>(outputSize_ - remaining_);
    }

private:
    uint32_t outputSize_;
    uint32_t remaining_;
    std::vector<uint8_t>& output_;
    bool failed_ = false;
};

uint8_t swapNibbles(uint8_t v) { return static_cast<uint8_t>((v >> 4) | (v << 4)); }

// An encoded run of n pixels described by v, in pieces of at most 255.
void putRun(GroupWriter& out, int64_t n, uint8_t v, bool fourBit) {
    while (n > 0) {
        if (n > 255) {
            out.group({0xFF, v}, 3);
            n -= 255;
            // 255 is odd, so in 4-bit mode the next piece starts on the other pixel: 300 pixels of
            // 0xAB give FF AB, then 2D BA.
            if (fourBit) v = swapNibbles(v);
        } else {
            out.group({static_cast<uint8_t>(n), v}, 3);
            n = 0;
        }
    }
}

// Writes bytes s to e, both included; e = s - 1 is an empty range and writes nothing. One or two
// bytes go out as runs of 1, because after a zero byte the values 0, 1 and 2 mean end of line, end
// of bitmap and delta. Three to 255 bytes form an absolute run, padded to an even length. For 258
// bytes the loop writes 00 FF, 255 bytes and a pad, then 00 03 with the last three and a pad.
void putLiteralBytes(GroupWriter& out, const uint8_t* row, int64_t s, int64_t e) {
    while (true) {
        const int64_t k = e - s + 1;
        if (k <= 0) return;
        if (k <= 2) {
            for (int64_t i = s; i <= e; ++i) out.group({0x01, row[i]}, 2);
            return;
        }
        if (k <= 255) {
            out.group({0x00, static_cast<uint8_t>(k)}, 3);
            out.group(std::vector<uint8_t>(row + s, row + e + 1), static_cast<uint32_t>(k));
            if (k % 2 == 1) out.group({0x00}, 1);
            return;
        }
        out.group({0x00, 0xFF}, 3);
        std::vector<uint8_t> piece(row + s, row + s + 255);
        piece.push_back(0x00);
        out.group(piece, 256);
        s += 255;
    }
}

uint8_t nibbleAt(const uint8_t* row, int64_t j) {
    const uint8_t byte = row[j / 2];
    return (j % 2 == 0) ? static_cast<uint8_t>(byte >> 4) : static_cast<uint8_t>(byte & 0x0F);
}

// Does for nibbles a to b what putLiteralBytes does for bytes, except that three pixels still go
// out as encoded runs. Five pixels give 00 05, three data bytes of which the last has a zero low
// nibble, and one pad byte.
void putLiteralNibbles(GroupWriter& out, const uint8_t* row, int64_t a, int64_t b) {
    auto px = [&](int64_t j) { return nibbleAt(row, j); };
    while (a <= b) {
        const int64_t k = b - a + 1;
        if (k == 1) {
            out.group({0x01, static_cast<uint8_t>(px(a) << 4)}, 2);
            a += 1;
        } else if (k == 2) {
            out.group({0x02, static_cast<uint8_t>(px(a) << 4 | px(a + 1))}, 2);
            a += 2;
        } else if (k == 3) {
            // One group of 4, so both runs are written or neither is.
            out.group({0x02, static_cast<uint8_t>(px(a) << 4 | px(a + 1)), 0x01,
                       static_cast<uint8_t>(px(a + 2) << 4)},
                      4);
            a += 3;
        } else if (k <= 255) {
            out.group({0x00, static_cast<uint8_t>(k)}, 3);
            std::vector<uint8_t> data;
            for (int64_t j = a; j <= b; j += 2) {
                const uint8_t low = (j + 1 <= b) ? px(j + 1) : 0;
                data.push_back(static_cast<uint8_t>(px(j) << 4 | low));
            }
            const auto dataBytes = static_cast<uint32_t>(data.size());
            out.group(data, dataBytes);
            if (dataBytes % 2 == 1) out.group({0x00}, 1);
            a = b + 1;
        } else {
            out.group({0x00, 0xFF}, 3);
            std::vector<uint8_t> data;
            for (int64_t j = a; j < a + 254; j += 2)
                data.push_back(static_cast<uint8_t>(px(j) << 4 | px(j + 1)));
            data.push_back(static_cast<uint8_t>(px(a + 254) << 4));
            // 255 pixels fill 127 whole bytes and one high nibble. These 128 bytes are an even
            // count and need no pad.
            out.group(data, 128);
            a += 255;
        }
    }
}

void putEndOfLine(GroupWriter& out) { out.group({0x00, 0x00}, 3); }

}  // namespace

// Scans each row once, holding either literals that start at s, while n is 0, or a run of n equal
// bytes. Two equal bytes are enough to start a run. The row 1 2 2 2 3 gives 01 01, 03 02, 01 03
// and the end of line.
int32_t encodeRle8(const Rle240Source& source, uint32_t outputSize, std::vector<uint8_t>& output) {
    GroupWriter out(outputSize, output);
    const int64_t w = source.width;
    for (uint32_t r = 0; r < source.height && !out.failed(); ++r) {
        const uint8_t* row = source.firstRow + static_cast<ptrdiff_t>(r) * source.rowStep;
        int64_t s = 0;
        int64_t n = 0;
        for (int64_t i = 1; i < w && !out.failed(); ++i) {
            const bool equal = row[i] == row[i - 1];
            if (equal && n > 0) {
                ++n;
            } else if (equal) {
                // The run began one byte back, at i - 1, so the literals end at i - 2. The range
                // is empty when the run starts right at s.
                putLiteralBytes(out, row, s, i - 2);
                n = 2;
            } else if (n > 0) {
                putRun(out, n, row[i - 1], false);
                s = i;
                n = 0;
            }
        }
        if (n > 0)
            putRun(out, n, row[w - 1], false);
        else
            putLiteralBytes(out, row, s, w - 1);
        putEndOfLine(out);
    }
    return out.finish();
}

// Looks for two alternating pixels, so each pixel is compared with the one two places before it,
// and a run is recognised at its third pixel. A B A B C becomes 04 AB and a literal C. A stretch
// of one colour is the case where both nibbles are the same.
int32_t encodeRle4(const Rle240Source& source, uint32_t outputSize, std::vector<uint8_t>& output) {
    GroupWriter out(outputSize, output);
    // A rectangle that starts in the middle of a byte begins at nibble 1 of each row.
    const int64_t j0 = source.bitOffset != 0 ? 1 : 0;
    const int64_t last = j0 + source.width - 1;
    for (uint32_t r = 0; r < source.height && !out.failed(); ++r) {
        const uint8_t* row = source.firstRow + static_cast<ptrdiff_t>(r) * source.rowStep;
        int64_t s = j0;
        int64_t n = 0;
        // No nibble can equal 0xF0, so the first two pixels of a row can't match.
        unsigned p1 = 0xF0;
        unsigned p2 = 0xF0;
        uint8_t runByte = 0;
        for (int64_t j = j0; j <= last && !out.failed(); ++j) {
            const unsigned v = nibbleAt(row, j);
            if (n == 0 && v == p2) {
                // The run takes in pixels j - 2 and j - 1 as well, so the literals stop at j - 3.
                putLiteralNibbles(out, row, s, j - 3);
                runByte = static_cast<uint8_t>(p2 << 4 | p1);
                n = 3;
            } else if (n > 0 && v == p2) {
                ++n;
            } else if (n > 0) {
                putRun(out, n, runByte, true);
                s = j;
                n = 0;
                // Forgets the pixels of the finished run. Otherwise pixel j + 1 could match pixel
                // j - 1, which has already been written as part of that run.
                p1 = 0xF0;
                out.requireRemaining(2);
            }
            p2 = p1;
            p1 = v;
        }
        if (n > 0)
            putRun(out, n, runByte, true);
        else
            putLiteralNibbles(out, row, s, last);
        putEndOfLine(out);
    }
    return out.finish();
}

int32_t compressImage240(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                         const ZVBitmapInfoHeader& info, const uint8_t* bits, uint32_t outputSize,
                         std::vector<uint8_t>& output) {
    output.clear();
    if (width == 0 || height == 0) return 0;
    if (info.biWidth <= 0) return 0;
    if (uint64_t{x} + width > static_cast<uint64_t>(info.biWidth)) return 0;
    const uint64_t bpp = info.biBitCount;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 4 bits take 3 bytes and get a pitch of
    // 4.
    const int64_t pitch =
        static_cast<int64_t>(((bpp * static_cast<uint64_t>(info.biWidth) + 7) / 8 + 3) & ~uint64_t{3});
    const uint8_t* rowBase = bits + ((uint64_t{x} * bpp) >> 3);
    const auto bitOffset = static_cast<uint32_t>((uint64_t{x} * bpp) & 7);
    Rle240Source source;
    uint64_t rowCount = 0;
    if (info.biHeight > 0) {
        rowCount = static_cast<uint64_t>(info.biHeight);
        if (uint64_t{y} + height > rowCount) return 0;
        // `y` counts rows from the start of the buffer for either sign of biHeight. Here the
        // rectangle is walked backwards, so y = 2 and height = 3 read rows 4, 3, 2, which puts the
        // top row of a bottom-up bitmap first.
        source.firstRow = rowBase + static_cast<int64_t>(y + height - 1) * pitch;
        source.rowStep = -pitch;
    } else {
        rowCount = static_cast<uint64_t>(-static_cast<int64_t>(info.biHeight));
        if (rowCount == 0 || uint64_t{y} + height > rowCount) return 0;
        source.firstRow = rowBase + static_cast<int64_t>(y) * pitch;
        source.rowStep = pitch;
    }
    source.width = width;
    source.height = height;
    source.bitOffset = bitOffset;
    if (bpp == 8) return encodeRle8(source, outputSize, output);
    if (bpp == 4) return encodeRle4(source, outputSize, output);
    return 0;
}

// ============================================================= expander

namespace {

// One expansion. Positions are kept in 64 bits so that no stream, however
// long, can wrap them; `lineRow` starts from the 32-bit sum the argument
// check made.
class Expander {
public:
    // A declared size of 0 becomes the largest 32-bit value, so in practice only streamBytes then
    // bounds the reading.
    Expander(bool fourBit, int32_t x, int64_t width, int64_t height, int64_t firstLineRow,
             const uint8_t* stream, size_t streamBytes, uint32_t rleSize, ExpandTarget target,
             int64_t destinationPitch)
        : fourBit_(fourBit), x_(x), width_(width), height_(height), lineRow_(firstLineRow),
          stream_(stream), streamBytes_(streamBytes), remaining_(rleSize != 0 ? rleSize : 0xFFFFFFFFu),
          canvas_(*target.canvas), destination_(target.destination), pitch_(destinationPitch) {
        outcome_.open.assign(canvas_.size(), 0);
        // Columns count from the left edge of the rectangle. Stream pixels to the left of it get
        // negative columns, which storePixel skips.
        column_ = -static_cast<int64_t>(x_);
    }

    ExpandOutcome run() {
        // Every pixel is written on its own, so a stream that ends early
        // leaves each pixel it did not reach (the nibble after the last one
        // stored included) as it was.
        outcome_.result = loop();
        outcome_.bytesRead = position_;
        return outcome_;
    }

private:
    // Returns 1 when the rectangle is finished, 0 when the declared size runs out, and -1 when a
    // read would pass the real end of the buffer. The declared size is tested first, so 0 wins
    // when both run out together, and remaining_ can't wrap below zero.
    int32_t loop() {
        if (remaining_ < 2) return 0;
        while (true) {
            if (!readable(2)) return -1;
            const uint8_t first = stream_[position_];
            const uint8_t second = stream_[position_ + 1];
            position_ += 2;
            remaining_ -= 2;
            if (first != 0) {
                encodedRun(first, second);
            } else if (second == 0) {  // end of line
                fillLineFrom(column_);
                column_ = -static_cast<int64_t>(x_);
                ++lineRow_;
                // Stops once the last wanted line is done; the rest of the stream is not read.
                if (lineRow_ >= height_) return 1;
            } else if (second == 1) {  // end of bitmap
                fillLineFrom(column_);
                // lineRow_ is still negative if the bitmap ends above the rectangle. Then every
                // row is filled, starting from row 0.
                for (int64_t row = std::max<int64_t>(lineRow_ + 1, 0); row < height_; ++row) {
                    lineRow_ = row;
                    fillLineFrom(0);
                }
                return 1;
            } else if (second == 2) {  // delta
                if (remaining_ < 2) return 0;
                if (!readable(2)) return -1;
                remaining_ -= 2;
                const uint8_t dx = stream_[position_];
                const uint8_t dy = stream_[position_ + 1];
                position_ += 2;
                // Skipped pixels are zeroed, not left as they were. From column 5 with dx 3 and dy
                // 2, that means the rest of this line, the whole next line, and columns 0 to 7 of
                // the line after it.
                const int64_t target = column_ + dx;
                bool crossed = false;
                for (unsigned i = 0; i < dy; ++i) {
                    fillLineFrom(crossed ? 0 : column_);
                    ++lineRow_;
                    crossed = true;
                    if (lineRow_ >= height_) return 1;
                }
                fillRange(crossed ? 0 : column_, target);
                column_ = target;
            } else {  // absolute run
                const unsigned k = second;
                // Data bytes including the pad to an even count: 5 pixels take 4 bytes in 4-bit
                // mode and 6 in 8-bit mode. If the pad or any data is out of reach, no pixel of
                // the run is stored.
                const uint32_t d = fourBit_ ? (((k + 3) >> 1) & ~1u) : ((k + 1) & ~1u);
                if (remaining_ < d) return 0;
                if (!readable(d)) return -1;
                remaining_ -= d;
                const uint8_t* data = stream_ + position_;
                for (unsigned j = 0; j < k; ++j) {
                    uint8_t value = 0;
                    if (!fourBit_)
                        value = data[j];
                    else if (j % 2 == 0)
                        value = static_cast<uint8_t>(data[j / 2] >> 4);
                    else
                        value = static_cast<uint8_t>(data[j / 2] & 0x0F);
                    storePixel(column_ + j, value);
                }
                column_ += k;
                position_ += d;
            }
            if (remaining_ < 2) return 0;
        }
    }

    bool readable(size_t bytes) {
        if (position_ + bytes > streamBytes_) {
            outcome_.readPastBuffer = true;
            return false;
        }
        return true;
    }

    // In 4-bit mode the nibbles alternate from the high one at the start of the run, whatever
    // column that is. column_ advances by the full length even where storePixel clips.
    void encodedRun(unsigned n, uint8_t v) {
        for (unsigned j = 0; j < n; ++j) {
            uint8_t value = v;
            if (fourBit_)
                value = (j % 2 == 0) ? static_cast<uint8_t>(v >> 4) : static_cast<uint8_t>(v & 0x0F);
            storePixel(column_ + j, value);
        }
        column_ += n;
    }

    bool lineInside() const { return lineRow_ >= 0 && lineRow_ < height_; }

    int64_t rowOffset() const { return destination_ + (height_ - 1 - lineRow_) * pitch_; }

    // Zero-fills rectangle columns [from, to) of the current line (nothing
    // when the line lies outside the rectangle, however wide it is).
    void fillRange(int64_t from, int64_t to) {
        if (!lineInside()) return;
        const int64_t first = std::max<int64_t>(from, 0);
        const int64_t end = std::min<int64_t>(to, width_);
        for (int64_t c = first; c < end; ++c) storePixel(c, 0);
    }
    void fillLineFrom(int64_t from) { fillRange(from, width_); }

    void storePixel(int64_t column, uint8_t value) {
        if (!lineInside() || column < 0 || column >= width_) return;
        if (!fourBit_) {
            writeBits(rowOffset() + column, 0xFF, value);
            return;
        }
        const int64_t byte = rowOffset() + column / 2;
        // For width 5 the last pixel, column 4, is the high nibble of byte 2, and the low nibble
        // of that byte is marked open.
        if (column % 2 == 0) {
            writeBits(byte, 0xF0, static_cast<uint8_t>(value << 4));
            // The spare low nibble at the right edge of an odd width goes along
            // with the row's last pixel.
            if (column == width_ - 1) markOpen(byte, 0x0F);
        } else {
            writeBits(byte, 0x0F, value);
        }
    }

    void writeBits(int64_t offset, uint8_t mask, uint8_t value) {
        // A write outside the canvas is recorded and dropped, so a wrong offset shows in the
        // outcome.
        if (offset < 0 || offset >= static_cast<int64_t>(canvas_.size())) {
            outcome_.wroteOutsideCanvas = true;
            return;
        }
        uint8_t& byte = canvas_[static_cast<size_t>(offset)];
        byte = static_cast<uint8_t>((byte & ~mask) | (value & mask));
        outcome_.open[static_cast<size_t>(offset)] &= static_cast<uint8_t>(~mask);
    }

    void markOpen(int64_t offset, uint8_t mask) {
        if (offset < 0 || offset >= static_cast<int64_t>(canvas_.size())) return;
        outcome_.open[static_cast<size_t>(offset)] |= mask;
    }

    bool fourBit_;
    int32_t x_;
    int64_t width_;
    int64_t height_;
    int64_t lineRow_;
    int64_t column_ = 0;
    const uint8_t* stream_;
    size_t streamBytes_;
    size_t position_ = 0;
    uint32_t remaining_;
    std::vector<uint8_t>& canvas_;
    int64_t destination_;
    int64_t pitch_;
    ExpandOutcome outcome_;

};

}  // namespace

ExpandOutcome expandBitsRle(int32_t x, int32_t y, int32_t width, int32_t height, int32_t imageWidth,
                            int32_t imageHeight, uint32_t compression, const uint8_t* stream,
                            size_t streamBytes, uint32_t rleSize, ExpandTarget target,
                            int32_t destinationPitch) {
    ExpandOutcome failed;
    failed.open.assign(target.canvas->size(), 0);
    failed.rejected = true;
    if (imageWidth <= 0 || imageHeight <= 0) return failed;
    // Both sums wrap at 32 bits before they are compared: x = -2 with width 5 gives 3, which
    // passes for an image at least 3 wide.
    const uint32_t columnEnd = static_cast<uint32_t>(x) + static_cast<uint32_t>(width);
    const uint32_t rowEnd = static_cast<uint32_t>(y) + static_cast<uint32_t>(height);
    if (columnEnd > static_cast<uint32_t>(imageWidth)) return failed;
    if (rowEnd > static_cast<uint32_t>(imageHeight)) return failed;
    if (compression != 1 && compression != 2) return failed;
    // The 32-bit sum y + height, which the check above bounded by imageHeight.
    const int64_t firstLineRow = static_cast<int64_t>(rowEnd) - imageHeight;
    Expander expander(compression == 2, x, width, height, firstLineRow, stream, streamBytes, rleSize,
                      target, destinationPitch);
    return expander.run();
}

ExpandOutcome expandRle(const ZVBitmapInfoHeader& info, const uint8_t* stream, size_t streamBytes,
                        ExpandTarget target) {
    bool fourBit = false;
    int64_t pitch = 0;
    const int64_t biWidth = info.biWidth;
    if (info.biBitCount == 4 && info.biCompression == ZV_BI_RLE4) {
        fourBit = true;
        pitch = ((biWidth + 1) / 2 + 3) & ~int64_t{3};
    } else if (info.biBitCount == 8 && info.biCompression == ZV_BI_RLE8) {
        pitch = (biWidth + 3) & ~int64_t{3};
    } else {
        ExpandOutcome failed;
        failed.open.assign(target.canvas->size(), 0);
        failed.rejected = true;
        return failed;
    }
    // |biHeight| as a 32-bit value: INT32_MIN stays negative, a height that
    // receives no row.
    const int64_t rows = static_cast<int32_t>(info.biHeight >= 0 ? static_cast<uint32_t>(info.biHeight)
                                                                  : 0u - static_cast<uint32_t>(info.biHeight));
    ExpandTarget top = target;
    int64_t destinationPitch = pitch;
    if (info.biHeight >= 0) {
        top.destination = target.destination + (rows - 1) * pitch;
        destinationPitch = -pitch;
    }
    // The whole image: x = y = 0, so lineRow starts at 0.
    Expander expander(fourBit, 0, info.biWidth, rows, 0, stream, streamBytes,
                      info.biSizeImage, top, destinationPitch);
    return expander.run();
}

}  // namespace zv::test::reference

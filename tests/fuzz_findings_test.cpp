// Inputs on which fuzzing found a broken contract, each kept as the call it
// reduces to: stream and destination flush against a no-access page, the
// result and every byte compared with the plain model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "guard_page.h"
#include "rle_reference.h"
#include "zvrpak.h"

namespace zv {
namespace {

using test::GuardedBuffer;

// ZVExpandRLE of `stream` (biSizeImage its length) into a destination that
// ends at a no-access page, against the model.
void expectExpansionAsModelled(ZVBitmapInfoHeader info, const std::vector<uint8_t>& stream) {
    info.biSizeImage = static_cast<uint32_t>(stream.size());
    GuardedBuffer guardedStream(stream.size(), GuardedBuffer::Side::after);
    std::copy(stream.begin(), stream.end(), guardedStream.data());
    const bool fourBit = info.biBitCount == 4;
    const size_t pitch = ((fourBit ? (info.biWidth + 1) / 2 : info.biWidth) + 3) & ~3;
    const size_t size = pitch * static_cast<size_t>(info.biHeight < 0 ? -info.biHeight : info.biHeight);
    GuardedBuffer destination(size, GuardedBuffer::Side::after);
    std::fill(destination.data(), destination.data() + size, uint8_t{0xC3});
    std::vector<uint8_t> canvas(destination.data(), destination.data() + size);

    const int32_t result = ZVExpandRLE(&info, guardedStream.data(), destination.data());
    const auto model = test::reference::expandRle(info, stream.data(), stream.size(), {&canvas, 0});
    EXPECT_EQ(result, model.result);
    for (size_t i = 0; i < size; ++i)
        ASSERT_EQ((destination.data()[i] ^ canvas[i]) & ~model.open[i], 0) << "byte " << i;
}

// 8 bits, a line of sixteen runs of 2 that the processor's eight-run groups
// took, then one more run as the stream's last two bytes: the item after the
// groups left nothing of the stream, and the next read went past its end.
TEST(FuzzFindings, EightBitRunGroupsThenOneRunAtTheStreamsEnd) {
    ZVBitmapInfoHeader info{};
    info.biWidth = 369;
    info.biHeight = 21;
    info.biBitCount = 8;
    info.biCompression = ZV_BI_RLE8;
    std::vector<uint8_t> stream = {0x00, 0x00};  // end of line
    for (int i = 0; i < 16; ++i) stream.insert(stream.end(), {0x02, static_cast<uint8_t>(i % 2 ? 0x00 : 0x02)});
    stream.insert(stream.end(), {0xBB, 0x05});
    expectExpansionAsModelled(info, stream);
    // The same with every length of tail after one group of eight.
    for (size_t tail = 0; tail < 8; ++tail) {
        std::vector<uint8_t> s = {0x00, 0x00};
        for (size_t i = 0; i < 8 + tail; ++i) s.insert(s.end(), {0x03, static_cast<uint8_t>(i)});
        expectExpansionAsModelled(info, s);
    }
}

}  // namespace
}  // namespace zv

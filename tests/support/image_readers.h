// Widely used BMP readers as independent judges: Debian's ImageMagick
// (/usr/bin/convert) and Pillow run by Debian's own /usr/bin/python3. Each
// call handles a batch of files in one process where the reader allows it.
#pragma once

#include <string>
#include <vector>

namespace zv::test {

// A fresh directory in the system's temporary directory, removed with
// everything in it.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Empty when the reader is installed, otherwise the reason to skip.
std::string imageMagickMissing();
std::string pillowMissing();

// Each file decoded by ImageMagick to one grey byte per pixel, top row
// first; an empty entry where ImageMagick failed.
std::vector<std::vector<uint8_t>> imageMagickGrey(const std::vector<std::string>& paths);

// Has ImageMagick write `source` (any format it reads) as an 8-bit palette
// bitmap file with RLE compression.
bool imageMagickWriteRleBmp(const std::string& source, const std::string& bmp);

// Each file decoded by Pillow to one palette index per pixel, top row first;
// an empty entry where Pillow failed or the image is not a palette image.
std::vector<std::vector<uint8_t>> pillowIndices(const std::vector<std::string>& paths);

}  // namespace zv::test

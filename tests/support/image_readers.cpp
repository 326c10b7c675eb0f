/*
 * Drives ImageMagick and Pillow through the shell and hands their output back as bytes. A batch
 * call builds one command line, runs it, then reads one result file per input. A file that could
 * not be decoded shows up as an empty vector, because slurp returns nothing for a file it can't
 * open. Results land beside the inputs, at the input path plus a suffix, so the inputs belong in a
 * writable place such as a ScratchDirectory, which must outlive the calls.
 */
#include "image_readers.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace zv::test {
namespace {

constexpr const char* kConvert = "/usr/bin/convert";
constexpr const char* kPython = "/usr/bin/python3";

std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool run(const std::string& command) {
    // The parentheses make a subshell, so the redirection covers a whole script and not just its
    // last command. The status tested is that of the last command.
    std::string line = "(\n";
    line.append(command).append("\n) 2>/dev/null");
    return std::system(line.c_str()) == 0;
}

std::string shellQuoted(const std::string& s) {
    std::string quoted = "'";
    quoted.append(s).append("'");
    return quoted;
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
    // A name nobody else holds: create_directory fails on an existing one.
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) std::abort();
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / ("zvrpak-readers-" + std::to_string(entropy()));
        if (std::filesystem::create_directory(candidate, error)) {
            // Forward slashes on every platform, matching the separator that file() adds.
            path_ = candidate.generic_string();
            return;
        }
    }
    std::abort();
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // This overload reports errors through its argument; an exception leaving a destructor would
    // end the program.
    std::filesystem::remove_all(path_, ignored);
}

#if defined(_WIN32)
// The readers are Debian's programs, run through the shell.
std::string imageMagickMissing() { return "the ImageMagick comparison runs only on Linux"; }
std::string pillowMissing() { return "the Pillow comparison runs only on Linux"; }
#else
std::string imageMagickMissing() {
    if (access(kConvert, X_OK) != 0) return "ImageMagick is not installed (no /usr/bin/convert; apt-get install imagemagick)";
    return {};
}

std::string pillowMissing() {
    if (access(kPython, X_OK) != 0) return "Pillow cannot run: no /usr/bin/python3 (apt-get install python3-pil)";
    if (!run(std::string(kPython) + " -c 'import PIL.Image'"))
        return "Pillow is not installed for /usr/bin/python3 (apt-get install python3-pil)";
    return {};
}
#endif

std::vector<std::vector<uint8_t>> imageMagickGrey(const std::vector<std::string>& paths) {
    std::string script;
    // Semicolons rather than && let the remaining conversions go on after one fails.
    for (const std::string& p : paths)
        script.append(kConvert).append(" ").append(shellQuoted(p)).append(" -depth 8 gray:").append(shellQuoted(p + ".grey")).append("; ");
    run(script);
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& p : paths) out.push_back(slurp(p + ".grey"));
    return out;
}

bool imageMagickWriteRleBmp(const std::string& source, const std::string& bmp) {
    return run(std::string(kConvert) + " " + shellQuoted(source) + " -type Palette -compress RLE BMP3:" + shellQuoted(bmp));
}

std::vector<std::vector<uint8_t>> pillowIndices(const std::vector<std::string>& paths) {
    // The script stands inside shell single quotes, so it uses only double quotes itself. The try
    // block is per file, so one unreadable bitmap doesn't stop the batch, and an image in a mode
    // other than P gets no .pil file.
    std::string command = std::string(kPython) +
        " -c 'import sys\nfrom PIL import Image\nfor p in sys.argv[1:]:\n"
        "  try:\n    im = Image.open(p)\n    im.load()\n"
        "    if im.mode == \"P\": open(p + \".pil\", \"wb\").write(im.tobytes())\n"
        "  except Exception: pass\n'";
    for (const std::string& p : paths) command.append(" ").append(shellQuoted(p));
    run(command);
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& p : paths) out.push_back(slurp(p + ".pil"));
    return out;
}

}  // namespace zv::test

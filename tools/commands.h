// The subcommands of the zvrpak program, each given its parsed options.
// Each returns the exit status or throws ToolError / UsageError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "image_formats.h"

namespace zvtool {

struct CompressOptions {
    std::string input, output, method, options = "0", rect;
    bool mirror = false, invert = false, raw = false, verbose = false;
    uint32_t bandRows = 0;
    unsigned jobs = 0;
};

struct DecodeOptions {
    std::string input, output, format, method, size, options = "0";
    uint32_t bitsPerPixel = 0;
    bool mirror = false, verbose = false;
    uint32_t page = 0;  // 0: every page
    unsigned jobs = 0;
};

struct ExpandOptions {
    std::string input, output, format, rect;
    bool verbose = false;
};

struct CompareOptions {
    std::vector<std::string> inputs;
    std::vector<std::string> methods;
    uint32_t bandRows = 0;
    bool json = false, noProgress = false;
    std::string report;
    unsigned jobs = 0;
};

struct InfoOptions {
    std::vector<std::string> inputs;
};

int runCompress(const CompressOptions& options);
int runDecode(const DecodeOptions& options);
int runExpand(const ExpandOptions& options);
int runCompare(const CompareOptions& options);
int runInfo(const InfoOptions& options);

// Shared argument readers (command_arguments.cpp).
uint32_t parseNumber(const std::string& text, const char* what);  // decimal or 0x hex
Rect parseRect(const std::string& text);                          // "X,Y,W,H"
void parseSize(const std::string& text, uint32_t& width, uint32_t& height);  // "WxH"
// The output's format from --format or the file name; PNM on standard output.
FileFormat outputFormat(const std::string& output, const std::string& format);
unsigned jobCount(unsigned requested);

}  // namespace zvtool

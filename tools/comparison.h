// One line of `zvrpak compare`: a method on an image, its size, speed and
// how well the decoded image matches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace zvtool {

struct ComparisonRow {
    size_t image = 0;  // index into the compared images
    uint16_t method = 0;
    uint16_t variant = 0;
    bool lossy = false;
    uint64_t rawBytes = 0;
    uint64_t bytes = 0;
    double encodeSeconds = 0;  // fastest of the timed runs
    bool exact = false;
    double psnr = 0;           // lossy methods; 99 when exact
    std::string error;         // the method failed, or the decoded image differs
    Image decoded;             // kept for the report (lossy methods)
};

struct ComparedImage {
    std::string name;
    Image image;
};

// The table as aligned text, and as JSON.
std::string comparisonTable(const std::vector<ComparedImage>& images, const std::vector<ComparisonRow>& rows);
std::string comparisonJson(const std::vector<ComparedImage>& images, const std::vector<ComparisonRow>& rows);

// Creates the report's directory if need be; throws ToolError when it
// cannot be written.
void prepareReport(const std::string& directory);

// Writes DIR/index.html with the table and, for every lossy row, the
// decoded image beside a magnified map of its error (report.cpp).
void writeReport(const std::string& directory, const std::vector<ComparedImage>& images,
                 const std::vector<ComparisonRow>& rows);

}  // namespace zvtool

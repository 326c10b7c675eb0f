// Reading inputs whole and writing outputs all or nothing. "-" names
// standard input or standard output. A file output is written to a
// temporary file beside it and renamed over the name only once it is
// complete, so a failed or interrupted command leaves no partial file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvtool {

// The whole file (or standard input); throws ToolError naming the path.
std::vector<uint8_t> readInput(const std::string& path);

// Fails early, before any work, when `path` cannot be written (its
// directory is missing or not writable, or it names a directory).
void checkWritable(const std::string& path);

// Writes `bytes` to `path` (temporary file, then rename) or to standard
// output; throws ToolError naming the path.
void writeOutput(const std::string& path, const std::vector<uint8_t>& bytes);

// Removes temporary files if the program is stopped by SIGINT, SIGTERM,
// SIGHUP or SIGPIPE while it writes one.
void removeTemporariesOnSignals();

// How a path reads in messages: "standard input" for "-".
std::string displayName(const std::string& path);

}  // namespace zvtool

// Running the built zvrpak program from a test: each command line runs in
// bash (with pipefail) inside a scratch directory, with $ZVRPAK naming the
// program; standard output and standard error are captured.
#pragma once

#include <string>
#include <vector>

#include "image_readers.h"

namespace zv::programtest {

struct RunResult {
    int status = -1;  // exit status; 128 + n after signal n
    std::string out;
    std::string err;
};

class Workspace {
public:
    Workspace();
    RunResult run(const std::string& commandLine) const;
    std::string path(const std::string& name) const { return scratch_.file(name); }
    bool exists(const std::string& name) const;
    // Names in the directory that start with ".zvrpak-" (temporary files
    // the program failed to remove).
    std::vector<std::string> leftovers() const;
    std::vector<uint8_t> read(const std::string& name) const;
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    void write(const std::string& name, const std::string& text) const;

private:
    zv::test::ScratchDirectory scratch_;
};

// Whether the program was built with PNG ("png") and TIFF ("tiff") files;
// the other formats are always there.
bool programHasFormat(const std::string& format);
// Empty when it has, else why a test skips.
std::string formatMissing(const std::string& format);

// Empty when the tool is installed, else why a test skips.
std::string toolMissing(const char* tool, const char* package);

}  // namespace zv::programtest

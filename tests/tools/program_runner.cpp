/*
 * Runs command lines in a scratch directory through the system shell and gathers their exit status
 * and output. The Workspace constructor puts the program's path in the environment, which the
 * shells started by run inherit; run sends both output streams to files in the directory and reads
 * them back. The free functions tell a test whether a format or an outside tool is there, so that
 * it can skip.
 */
#include "program_runner.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "bmp_file.h"

namespace zv::programtest {
namespace {

// Inside single quotes only the quote itself is special: it's becomes 'it'\''s', which closes the
// string, adds an escaped quote and opens it again.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Gives an empty string when the file cannot be opened.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

Workspace::Workspace() { setenv("ZVRPAK", ZVRPAK_PROGRAM, 1); }

RunResult Workspace::run(const std::string& commandLine) const {
    const std::string out = path(".stdout"), err = path(".stderr");
    // The braces tie the whole command line to the cd; without them, the part after a semicolon
    // would run even when the cd failed.
    const std::string script = "cd " + quoted(path("")) + " && { " + commandLine + " ; }";
    // The script is quoted a second time because the outer shell parses it before bash does. The
    // redirections belong to the outer shell, so they cover all that bash runs, and each run
    // overwrites the two files of the last one.
    const std::string shell = "bash -o pipefail -c " + quoted(script) + " >" + quoted(out) + " 2>" + quoted(err);
    const int raw = std::system(shell.c_str());
    RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    result.out = slurp(out);
    result.err = slurp(err);
    return result;
}

// True for directories too.
bool Workspace::exists(const std::string& name) const {
    struct stat st {};
    return stat(path(name).c_str(), &st) == 0;
}

// Looks at the top level of the directory only.
std::vector<std::string> Workspace::leftovers() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path("").c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name).rfind(".zvrpak-", 0) == 0) names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

std::vector<uint8_t> Workspace::read(const std::string& name) const { return zv::test::readFile(path(name)); }
void Workspace::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    zv::test::writeFile(path(name), bytes);
}
void Workspace::write(const std::string& name, const std::string& text) const {
    write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// A name other than these two gives true.
bool programHasFormat(const std::string& format) {
    (void)format;
#ifndef ZVRPAK_PROGRAM_PNG
    if (format == "png") return false;
#endif
#ifndef ZVRPAK_PROGRAM_TIFF
    if (format == "tiff") return false;
#endif
    return true;
}

std::string formatMissing(const std::string& format) {
    if (programHasFormat(format)) return {};
    return "the program was built without " + format + " files";
}

// The name goes into the shell line unquoted, so it must be a plain command name.
std::string toolMissing(const char* tool, const char* package) {
    const std::string check = std::string("command -v ") + tool + " >/dev/null 2>&1";
    if (std::system(check.c_str()) == 0) return {};
    return std::string(tool) + " is not installed (apt-get install " + package + ")";
}

}  // namespace zv::programtest

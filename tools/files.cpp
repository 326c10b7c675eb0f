/*
 * Reads whole inputs into memory and writes outputs so that a named file is replaced only by a
 * complete one; "-" selects standard input or output. A named output goes to a temporary file in
 * the target directory, which is then renamed into place. The temporary's name and its active flag
 * are globals shared with the signal handler, so only one such write may run at a time. The
 * handler takes part only after removeTemporariesOnSignals has been called.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "tool_error.h"

namespace zvtool {
namespace {

// Reads errno, so it must run before any other call that could change it, such as close or unlink.
std::string reason() { return std::strerror(errno); }

// The temporary file being written, for the signal handler: a fixed buffer,
// as a handler may only call async-signal-safe functions (unlink).
char gTemporary[4096];
// Set only while gTemporary names a file that mkstemp created, and cleared once that file is
// renamed or removed.
volatile sig_atomic_t gTemporaryActive = 0;

// After the clean-up the signal is raised again with its default action, so the parent process
// sees the program ended by that signal.
void onSignal(int signal) {
    if (gTemporaryActive) unlink(gTemporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// write may accept only part of the data: if it takes 60 of 100 bytes, the next round offers the
// other 40. On false, errno still holds the cause for reason().
bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// "out.bmp" gives ".", "/out.bmp" gives "/" and "a/out.bmp" gives "a".
std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string displayName(const std::string& path) { return path == "-" ? "standard input" : path; }

std::vector<uint8_t> readInput(const std::string& path) {
    const bool standardInput = path == "-";
    if (standardInput && isatty(STDIN_FILENO))
        throw UsageError("standard input is a terminal: pipe an image or a container into it, or name a file");
    const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ToolError("cannot open " + path + ": " + reason());
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        throw ToolError("cannot read " + path + ": it is a directory");
    }
    std::vector<uint8_t> bytes;
    // The size only saves reallocations; the loop below reads until the end whatever it says,
    // which also serves pipes. As st starts zeroed, a failed fstat skips this step.
    if (S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may overwrite errno.
            const std::string why = reason();
            if (!standardInput) close(fd);
            throw ToolError("cannot read " + displayName(path) + ": " + why);
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    if (!standardInput) close(fd);
    return bytes;
}

void checkWritable(const std::string& path) {
    if (path == "-") {
        if (isatty(STDOUT_FILENO))
            throw UsageError("standard output is a terminal: redirect it, or name a file with -o");
        return;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw ToolError("cannot write " + path + ": it is a directory");
    const std::string directory = directoryOf(path);
    // The directory's permissions count, not those of an existing file, because writeOutput
    // creates a new file there and renames it.
    if (access(directory.c_str(), W_OK | X_OK) != 0) throw ToolError("cannot write " + path + ": " + reason());
}

void writeOutput(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (path == "-") {
        if (!writeAll(STDOUT_FILENO, bytes.data(), bytes.size()))
            throw ToolError("cannot write to standard output: " + reason());
        return;
    }
    checkWritable(path);
    // The same directory keeps the temporary on the target's file system, which rename requires.
    const std::string pattern = directoryOf(path) + "/.zvrpak-XXXXXX";
    // Equality is refused too, as the terminating zero needs a place in the buffer.
    if (pattern.size() >= sizeof gTemporary) throw ToolError("cannot write " + path + ": path too long");
    std::memcpy(gTemporary, pattern.c_str(), pattern.size() + 1);
    const int fd = mkstemp(gTemporary);
    if (fd < 0) throw ToolError("cannot write " + path + ": " + reason());
    gTemporaryActive = 1;
    const auto fail = [&](const std::string& why) {
        close(fd);
        unlink(gTemporary);
        gTemporaryActive = 0;
        throw ToolError("cannot write " + path + ": " + why);
    };
    // mkstemp creates the file for its owner only; give it the permissions
    // an ordinary new file gets.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old value is put back at once.
    umask(mask);
    // With a mask of 022 the file gets 0666 & ~022 = 0644.
    if (fchmod(fd, 0666 & ~mask) != 0) fail(reason());
    if (!writeAll(fd, bytes.data(), bytes.size())) fail(reason());
    // Some file systems report write errors only on close, so this is checked before the old file
    // is replaced. The fail helper is not used, as it would close the descriptor again.
    if (close(fd) != 0) {
        const std::string why = reason();
        unlink(gTemporary);
        gTemporaryActive = 0;
        throw ToolError("cannot write " + path + ": " + why);
    }
    // Replaces an existing target in one step; until then its old content stays untouched.
    if (rename(gTemporary, path.c_str()) != 0) {
        const std::string why = reason();
        unlink(gTemporary);
        gTemporaryActive = 0;
        throw ToolError("cannot write " + path + ": " + why);
    }
    gTemporaryActive = 0;
}

void removeTemporariesOnSignals() {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, onSignal);
}

}  // namespace zvtool

// The zvrpak program as built without its argument parser (CLI11, Debian
// package libcli11-dev): only `zvrpak compare` on the built-in test page,
// so that the demonstration runs on a machine with nothing but a compiler.
#include <cstdio>
#include <cstring>
#include <exception>

#include "commands.h"
#include "tool_error.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "compare") != 0) {
        std::fprintf(stderr,
                     "zvrpak: this build has only 'zvrpak compare' (the built-in test page); "
                     "install libcli11-dev and rebuild for every subcommand and option\n");
        return zvtool::kExitUsage;
    }
    try {
        return zvtool::runCompare(zvtool::CompareOptions{});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zvrpak: %s\n", error.what());
        return zvtool::kExitFailure;
    }
}

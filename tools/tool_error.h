// Failures of the zvrpak program. Each carries one line for the user,
// printed by main as "zvrpak: <line>".
#pragma once

#include <stdexcept>
#include <string>

namespace zvtool {

// Something in the input, the files or the library's answer that stops the
// command (exit status 1).
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command line that cannot be carried out as written (exit status 2).
class UsageError : public ToolError {
public:
    using ToolError::ToolError;
};

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

}  // namespace zvtool

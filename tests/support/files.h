// Files and commands as the tests read them.
#pragma once

#include <string>

// The whole file, or empty when it cannot be read.
std::string ReadAll(const std::string& path);
// A command's standard output; its wait status in *status.
std::string Capture(const std::string& cmd, int* status = nullptr);

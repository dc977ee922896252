/*
 * Collects a file's bytes or a command's output into a string, zero bytes included; a failure to
 * open gives an empty string.
 */
#include "tests/support/files.h"

#include <cstdio>
#include <fstream>
#include <sstream>

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Capture(const std::string& cmd, int* status) {
    // When popen fails, *status keeps the caller's value.
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int s = pclose(p);
    if (status) *status = s;
    return out;
}

// Helpers of the MVR export tests: the real schema checker and archive tester.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "harness.hpp"

namespace quarvine::testing {

// Runs a shell command, returning its exit status and its output (stdout and
// stderr together).
inline int run_command(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) output.append(buf.data(), n);
    return ::pclose(pipe);
}

// The MVR 1.6 schema, among the shared test files.
inline std::filesystem::path mvr_schema() { return standards_dir() / "mvr.xsd"; }

// Validates a scene description against the MVR 1.6 schema with xmllint;
// empty when valid, else xmllint's complaint.
inline std::string schema_errors(const std::string& xml) {
    TempDir dir;
    auto file = dir.path() / "GeneralSceneDescription.xml";
    write_file(file, xml);
    std::string out;
    int rc = run_command("xmllint --noout --schema '" + mvr_schema().string() + "' '" + file.string() + "'", out);
    return rc == 0 ? std::string() : (out.empty() ? std::string("xmllint failed") : out);
}

}  // namespace quarvine::testing

/*
 * Gives tests the authority that bounds which folders calls may name, plus whole-file reading and
 * writing.
 */
#include "harness.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quarvine::testing {

std::shared_ptr<acl::Authority> scope_of(const std::vector<std::filesystem::path>& folders) {
    auto built = shell::folder_authority(folders);
    // Throwing stops the test at setup instead of letting it run without a scope.
    if (!built) throw std::runtime_error("the harness's scope: " + built.error());
    return *built;
}

std::vector<std::filesystem::path> test_folders() { return {std::filesystem::temp_directory_path(), shared_dir()}; }

// A file that can't be opened reads as an empty string.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
}

}  // namespace quarvine::testing

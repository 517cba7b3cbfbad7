#include "mvr/import_files.hpp"

#include "common/files.hpp"

namespace quarvine::mvr {

namespace fs = std::filesystem;

std::optional<std::string> entry_last_component(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string_view last;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
        std::string_view part = name.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == ".") continue;
        last = part;
    }
    if (last.empty() || last == "..") return std::nullopt;
    return std::string(last);
}

std::string copy_file_name(std::string_view source) { return entry_last_component(source).value_or("show.mvr"); }

Expected<void> write_into(const fs::path& dir, std::string_view name, std::span<const std::uint8_t> data) {
    (void)files::create_dirs(dir);  // a failure shows in the write
    fs::path target = dir / fs::path(std::string(name));
    std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    return files::write_replace(target, {bytes});
}

}  // namespace quarvine::mvr

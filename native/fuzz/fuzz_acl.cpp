// Page-supplied command names, paths and URLs against the authority, and
// arbitrary glob patterns: no crash, no hang, and a refused path stays refused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "acl/acl.hpp"

namespace {

const quarvine::acl::Authority& authority() {
    static const quarvine::acl::Authority a = [] {
        quarvine::acl::BaseFolders folders;
        folders.set("$HOME", "/tmp");
        quarvine::acl::Options options;
        options.folders = folders;
        return std::move(*quarvine::acl::Authority::build(options));
    }();
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto cut = input.find('\n');
    const std::string first = input.substr(0, cut);
    const std::string second = cut == std::string::npos ? std::string() : input.substr(cut + 1);

    using quarvine::acl::Glob;
    for (auto mode : {Glob::Mode::text, Glob::Mode::path})
        if (auto g = Glob::compile(first, mode)) (void)g->matches(second);

    const auto& a = authority();
    static const std::string home = quarvine::acl::resolve_path("/tmp")->native();
    (void)a.check_command(first, second, second, "quarvine://localhost/");
    for (const std::string& s : {first, second}) {
        auto fs = a.check_fs_path(s);
        // Whatever admitted path comes back lies in the scope.
        if (fs && fs->native() != home && fs->native().rfind(home + "/", 0) != 0) __builtin_trap();
        (void)a.check_asset_path(s);
        (void)a.check_open_url(s, std::nullopt);
    }
    return 0;
}

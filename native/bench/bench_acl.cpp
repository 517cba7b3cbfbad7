// What the permission checks cost per call from the page.
#include <benchmark/benchmark.h>

#include "acl/acl.hpp"

namespace {

// Builds the shared authority on the first call and returns the same constant object afterwards,
// so the check benchmarks reuse one instance.
const quarvine::acl::Authority& authority() {
    static const quarvine::acl::Authority a = [] {
        quarvine::acl::BaseFolders folders;
        // Must stay a parent of the path in BM_FsPathInHome, which is written out as
        // /tmp/QUARVINE_data and does not follow this value.
        folders.set("$HOME", "/tmp");
        quarvine::acl::Options options;
        options.folders = folders;
        return std::move(*quarvine::acl::Authority::build(options));
    }();
    return a;
}

void BM_BuildAuthority(benchmark::State& state) {
    // Uses the default options, not the folders set in authority(); destroying each result is
    // timed too.
    for (auto _ : state) benchmark::DoNotOptimize(quarvine::acl::Authority::build());
}
BENCHMARK(BM_BuildAuthority);

void BM_GrantedCommand(benchmark::State& state) {
    // Fetched before the loop so that a first-use build stays out of the timing.
    const auto& a = authority();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            a.check_command("plugin:fs|read_text_file", "main", "main", "quarvine://localhost/shows"));
}
BENCHMARK(BM_GrantedCommand);

void BM_RefusedCommand(benchmark::State& state) {
    const auto& a = authority();
    // Differs from BM_GrantedCommand only in the command name, which keeps the two figures
    // comparable.
    for (auto _ : state)
        benchmark::DoNotOptimize(a.check_command("plugin:window|close", "main", "main", "quarvine://localhost/shows"));
}
BENCHMARK(BM_RefusedCommand);

void BM_FsPathInHome(benchmark::State& state) {
    const auto& a = authority();
    for (auto _ : state) benchmark::DoNotOptimize(a.check_fs_path("/tmp/QUARVINE_data/shows/json/some show.json"));
}
BENCHMARK(BM_FsPathInHome);

void BM_OpenUrl(benchmark::State& state) {
    const auto& a = authority();
    for (auto _ : state)
        benchmark::DoNotOptimize(a.check_open_url("https://share.example.org/register?from=app", std::nullopt));
}
BENCHMARK(BM_OpenUrl);

}  // namespace

BENCHMARK_MAIN();

// Where the real files made by other tools live: the folder shared beside
// the project (../shared, holding testdata/ and standards/), or the folder
// QUARVINE_SHARED_DIR names. A clone of the project alone has none, so every
// test that needs it skips with a one-line reason when it is absent.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace quarvine::testing {

inline std::filesystem::path shared_dir() {
    if (const char* env = std::getenv("QUARVINE_SHARED_DIR"); env && *env) return env;
    return QUARVINE_SHARED_DIR_DEFAULT;
}
inline std::filesystem::path testdata_dir() { return shared_dir() / "testdata"; }
inline std::filesystem::path standards_dir() { return shared_dir() / "standards"; }

}  // namespace quarvine::testing

// Skips the running GoogleTest test (from where it stands) unless `needed`
// exists.
#define QUARVINE_SKIP_WITHOUT(needed)                                                                            \
    do {                                                                                                         \
        const std::filesystem::path quarvine_needed_ = (needed);                                                 \
        if (!std::filesystem::exists(quarvine_needed_))                                                          \
            GTEST_SKIP() << "needs " << quarvine_needed_.string() << " from the shared test files, absent here"; \
    } while (false)

// libarchive as a second, independent ZIP reader for the tests.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <string>
#include <vector>

#include "zip_fixtures.hpp"

namespace quarvine::testing::zipfix {

struct Seen {
    std::string name;
    Bytes data;
    std::time_t mtime = 0;
    mode_t mode = 0;
};

// The archive as libarchive reads it: a second, independent reader.
inline std::vector<Seen> read_with_libarchive(const Bytes& zip) {
    std::vector<Seen> out;
    // libarchive hands out names in the locale's charset.
    std::setlocale(LC_ALL, "C.UTF-8");
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    EXPECT_EQ(archive_read_open_memory(a, zip.data(), zip.size()), ARCHIVE_OK) << archive_error_string(a);
    struct archive_entry* e;
    int rc;
    while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
        Seen s;
        const char* name = archive_entry_pathname_utf8(e);
        s.name = name ? name : "(no name)";
        s.mtime = archive_entry_mtime(e);
        s.mode = archive_entry_mode(e);
        char buf[65536];
        la_ssize_t n;
        while ((n = archive_read_data(a, buf, sizeof buf)) > 0) s.data.insert(s.data.end(), buf, buf + n);
        EXPECT_EQ(n, 0) << archive_error_string(a);
        out.push_back(std::move(s));
    }
    EXPECT_EQ(rc, ARCHIVE_EOF) << archive_error_string(a);
    archive_read_free(a);
    return out;
}

}  // namespace quarvine::testing::zipfix

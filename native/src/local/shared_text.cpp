/*
 * Replaces a shared file by comparing SHA-256 hashes: the folder lock is taken first, then the
 * current text is read and hashed, and the new content is written only when the hash equals the
 * caller's basis.
 */
#include "local/shared_text.hpp"

#include <openssl/evp.h>

#include "common/files.hpp"

namespace quarvine::local {

namespace fs = std::filesystem;

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        // High half first, so the byte 0x0f gives "0f", not "f0".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

namespace {

// Whether the file still holds what the page read; read under the lock.
Expected<bool> unchanged(const fs::path& target, const std::string& basis,
                         std::optional<std::string_view> text_when_missing) {
    auto current = files::read_utf8(target);
    if (current.status == files::ReadStatus::failed) return make_error(current.error);
    // An empty basis means no file was seen, so one that exists now counts as changed, even if it
    // is empty.
    if (current.status == files::ReadStatus::ok) return !basis.empty() && basis == sha256_hex(current.text);
    if (basis.empty()) return true;
    return text_when_missing && basis == sha256_hex(*text_when_missing);
}

}  // namespace

Expected<void> replace_shared_text(const fs::path& target, std::string_view content,
                                   const std::optional<std::string>& basis,
                                   std::optional<std::string_view> text_when_missing) {
    auto lock = files::FolderLock::exclusive(target.parent_path());
    if (!lock) return make_error("cannot lock the folder: " + lock.error());
    // No basis skips the comparison and overwrites whatever is there; an empty basis still
    // requires the file to be missing.
    if (basis) {
        auto same = unchanged(target, *basis, text_when_missing);
        if (!same) return make_error(same.error());
        if (!*same) return make_error(std::string(kStaleWrite));
    }
    return files::write_replace(target, {content});
}

}  // namespace quarvine::local

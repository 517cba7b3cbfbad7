// quarvine-pack-assets: turns the built web UI into the embedded asset table.
//
//   quarvine-pack-assets MANIFEST OUT.cpp OUT.bin SYMBOL
//
// MANIFEST's first line names the folder to pack (the other lines only make
// the build notice changes). Every file below it becomes one entry keyed by
// its request path ("/index.html"), stored as one brotli stream; identical
// files share one stored value. OUT.bin holds the stored values one after the
// other and OUT.cpp the sorted entry table with the SHA-256 hash of each
// JavaScript file, pulling OUT.bin in with the assembler's .incbin, and
// defines `const quarvine::shell::AssetTable& quarvine::generated::SYMBOL()`.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    if (!in && !in.eof()) throw std::runtime_error("cannot read " + p.string());
    return s.str();
}

bool is_text(const std::string& key) {
    for (const char* ext : {".html", ".js", ".mjs", ".css", ".json", ".svg", ".txt", ".map", ".xml", ".csv"})
        if (key.size() >= std::strlen(ext) && key.compare(key.size() - std::strlen(ext), std::strlen(ext), ext) == 0)
            return true;
    return false;
}

std::string compress(const std::string& data, bool text) {
    // Text compresses well at the top quality; images and other binary data
    // barely shrink, so a fast setting keeps the build quick.
    int quality = text ? (data.size() > (4u << 20) ? 9 : 11) : 5;
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0) size = data.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                               data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

std::string sha256(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// A C++ string literal for arbitrary bytes.
std::string literal(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

// A string for the assembler's .incbin (backslashes and quotes escaped).
std::string asm_string(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += "\\\\";
        out += c;
    }
    return out;
}

struct Entry {
    std::string key;
    std::size_t offset, stored, size;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: quarvine-pack-assets MANIFEST OUT.cpp OUT.bin SYMBOL\n";
        return 2;
    }
    try {
        std::ifstream manifest(argv[1]);
        std::string root_line;
        std::getline(manifest, root_line);
        fs::path root(root_line);
        if (!fs::is_directory(root)) throw std::runtime_error("not a folder: " + root.string());
        const fs::path cpp_out(argv[2]), bin_out(argv[3]);
        const std::string symbol(argv[4]);

        std::vector<fs::path> paths;
        for (auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) paths.push_back(e.path());

        std::string blob;
        std::map<std::string, std::pair<std::size_t, std::size_t>> by_digest;  // digest -> (offset, stored)
        std::vector<Entry> entries;
        std::vector<std::string> hashes;
        for (const auto& p : paths) {
            std::string key = "/" + fs::relative(p, root).generic_string();
            std::string data = read_all(p);
            std::string digest = sha256(data);
            auto it = by_digest.find(digest);
            if (it == by_digest.end()) {
                std::string stored = compress(data, is_text(key));
                it = by_digest.emplace(digest, std::make_pair(blob.size(), stored.size())).first;
                blob += stored;
            }
            entries.push_back({key, it->second.first, it->second.second, data.size()});
            if (key.size() > 3 && key.compare(key.size() - 3, 3, ".js") == 0)
                hashes.push_back("'sha256-" + base64(digest) + "'");
        }
        if (std::none_of(entries.begin(), entries.end(), [](const Entry& e) { return e.key == "/index.html"; }))
            throw std::runtime_error("no index.html in " + root.string());
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
        std::sort(hashes.begin(), hashes.end());

        {
            std::ofstream bin(bin_out, std::ios::binary | std::ios::trunc);
            bin.write(blob.data(), static_cast<std::streamsize>(blob.size()));
            if (!bin) throw std::runtime_error("cannot write " + bin_out.string());
        }
        std::ostringstream cpp;
        std::string blob_symbol = "quarvine_asset_blob_" + symbol;
        cpp << "// Generated by quarvine-pack-assets from " << root.generic_string() << "; do not edit.\n"
            << "#include <cstdint>\n#include \"shell/assets.hpp\"\n\n"
            << "__asm__(\".section .rodata\\n\"\n        \".balign 16\\n\"\n"
            << "        \"" << blob_symbol << ":\\n\"\n"
            << "        \".incbin \\\"" << asm_string(fs::absolute(bin_out).string()) << "\\\"\\n\"\n"
            << "        \".byte 0\\n\"\n        \".previous\\n\");\n"
            << "extern \"C\" const std::uint8_t " << blob_symbol << "[];\n\n"
            << "namespace quarvine::generated {\nnamespace {\n"
            << "const shell::AssetEntry kEntries[] = {\n";
        for (const auto& e : entries)
            cpp << "    {" << literal(e.key) << ", " << blob_symbol << " + " << e.offset << ", " << e.stored << ", "
                << e.size << "},\n";
        cpp << "};\nconst std::string_view kScriptHashes[] = {\n";
        for (const auto& h : hashes) cpp << "    " << literal(h) << ",\n";
        if (hashes.empty()) cpp << "    \"\",\n";
        cpp << "};\n}  // namespace\n\n"
            << "const shell::AssetTable& " << symbol << "() {\n"
            << "    static const shell::AssetTable table{kEntries, std::span(kScriptHashes, " << hashes.size()
            << ")};\n"
            << "    return table;\n}\n\n}  // namespace quarvine::generated\n";
        std::ofstream out(cpp_out, std::ios::trunc);
        out << cpp.str();
        if (!out) throw std::runtime_error("cannot write " + cpp_out.string());
        std::cout << "packed " << entries.size() << " web assets (" << blob.size() << " bytes stored)\n";
    } catch (const std::exception& e) {
        std::cerr << "quarvine-pack-assets: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

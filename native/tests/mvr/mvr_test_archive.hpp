// Builds small ZIP archives for the import tests, with each entry stored in a
// chosen method (stored, DEFLATE, bzip2, Zstandard) and, for the hostile
// cases, a false declared size or the encryption flag.
#pragma once

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarvine::testing {

struct ZipEntrySpec {
    ZipEntrySpec(std::string n, std::string d, std::uint16_t m = 8, bool enc = false,
                 std::optional<std::uint32_t> declared = std::nullopt)
        : name(std::move(n)), data(std::move(d)), method(m), encrypted(enc), declared_size(declared) {}
    std::string name;
    std::string data;
    std::uint16_t method;
    bool encrypted;
    std::optional<std::uint32_t> declared_size;  // written instead of the true size
};

inline std::string compress_for(std::uint16_t method, const std::string& in) {
    if (method == 0) return in;
    if (method == 8) {
        z_stream z{};
        if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
        std::string out(deflateBound(&z, in.size()) + 16, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }
    if (method == 12) {
        unsigned int len = static_cast<unsigned int>(in.size() + in.size() / 100 + 1024);
        std::string out(len, '\0');
        if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(in.data()),
                                     static_cast<unsigned int>(in.size()), 9, 0, 0) != BZ_OK)
            throw std::runtime_error("bzip2");
        out.resize(len);
        return out;
    }
    if (method == 93) {
        std::string out(ZSTD_compressBound(in.size()), '\0');
        std::size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
        if (ZSTD_isError(n)) throw std::runtime_error("zstd");
        out.resize(n);
        return out;
    }
    throw std::runtime_error("method");
}

inline std::vector<std::uint8_t> build_zip(const std::vector<ZipEntrySpec>& entries) {
    std::string out, central;
    auto u16 = [](std::string& s, std::uint32_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    auto u32 = [&](std::string& s, std::uint32_t v) {
        u16(s, v & 0xFFFF);
        u16(s, v >> 16);
    };
    for (const auto& e : entries) {
        std::string packed = compress_for(e.method, e.data);
        auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        auto size = e.declared_size.value_or(static_cast<std::uint32_t>(e.data.size()));
        std::uint16_t flags = (e.encrypted ? 1 : 0) | (1u << 11);
        std::uint16_t version = e.method == 93 ? 63 : e.method == 12 ? 46 : 20;
        auto offset = static_cast<std::uint32_t>(out.size());
        u32(out, 0x04034b50);
        u16(out, version);
        u16(out, flags);
        u16(out, e.method);
        u16(out, 0);       // time
        u16(out, 0x5821);  // 2024-01-01
        u32(out, crc);
        u32(out, static_cast<std::uint32_t>(packed.size()));
        u32(out, size);
        u16(out, static_cast<std::uint32_t>(e.name.size()));
        u16(out, 0);
        out += e.name;
        out += packed;

        u32(central, 0x02014b50);
        u16(central, 0x031E);
        u16(central, version);
        u16(central, flags);
        u16(central, e.method);
        u16(central, 0);
        u16(central, 0x5821);
        u32(central, crc);
        u32(central, static_cast<std::uint32_t>(packed.size()));
        u32(central, size);
        u16(central, static_cast<std::uint32_t>(e.name.size()));
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, 0100644u << 16);
        u32(central, offset);
        central += e.name;
    }
    auto cd_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, static_cast<std::uint32_t>(entries.size()));
    u16(out, static_cast<std::uint32_t>(entries.size()));
    u32(out, static_cast<std::uint32_t>(central.size()));
    u32(out, cd_offset);
    u16(out, 0);
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

inline void write_zip(const std::filesystem::path& path, const std::vector<ZipEntrySpec>& entries) {
    std::filesystem::create_directories(path.parent_path());
    auto bytes = build_zip(entries);
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A scene description around `layers` (the content of <Layers>) and `aux`
// (the content of <AUXData>).
inline std::string scene_xml(const std::string& layers, const std::string& aux = "") {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
        "<GeneralSceneDescription verMajor=\"1\" verMinor=\"6\">\n<UserData/>\n<Scene>\n";
    if (!aux.empty()) s += "<AUXData>" + aux + "</AUXData>\n";
    s += "<Layers>" + layers + "</Layers>\n</Scene>\n</GeneralSceneDescription>\n";
    return s;
}

}  // namespace quarvine::testing

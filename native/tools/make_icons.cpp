// quarvine-make-icons OUT_DIR: draws the application's icon (a spotlight
// hanging from a truss, lighting the floor) and writes
//   icon-512.png   the window icon, 512 x 512 RGBA PNG (colour type 6)
//   icon-32.rgba   the default window icon, 32 x 32, 4 bytes a pixel
//   icons.cpp      both pulled in with .incbin, with accessors in
//                  quarvine::generated (window_icon_png, default_icon_rgba)
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Rgba {
    double r, g, b, a;
};

// Paints `top` over `base` (colours not premultiplied).
Rgba over(Rgba base, Rgba top) {
    double a = top.a + base.a * (1 - top.a);
    if (a <= 0) return {0, 0, 0, 0};
    auto mix = [&](double t, double b) { return (t * top.a + b * base.a * (1 - top.a)) / a; };
    return {mix(top.r, base.r), mix(top.g, base.g), mix(top.b, base.b), a};
}

bool in_rounded_rect(double x, double y, double x0, double y0, double x1, double y1, double r) {
    double cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
    return x >= x0 && x <= x1 && y >= y0 && y <= y1 && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

bool in_ellipse(double x, double y, double cx, double cy, double rx, double ry) {
    double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1;
}

// The picture at a point of the unit square (y downwards).
Rgba paint(double x, double y) {
    Rgba c{0, 0, 0, 0};
    if (!in_rounded_rect(x, y, 0.02, 0.02, 0.98, 0.98, 0.18)) return c;
    double t = y;
    c = {(35 - 15 * t) / 255, (48 - 22 * t) / 255, (74 - 33 * t) / 255, 1};
    // Light cone from the lens to the floor, fading downwards.
    double top = 0.40, bottom = 0.80;
    if (y >= top && y <= bottom) {
        double k = (y - top) / (bottom - top);
        double half = 0.045 + k * (0.30 - 0.045);
        if (std::abs(x - 0.5) <= half) c = over(c, {1.0, 0.80, 0.42, 0.75 - 0.45 * k});
    }
    // Lit floor.
    if (in_ellipse(x, y, 0.5, 0.80, 0.30, 0.075)) c = over(c, {1.0, 0.87, 0.58, 0.92});
    // Truss: two rails and struts between them.
    bool rail = x >= 0.12 && x <= 0.88 && ((y >= 0.16 && y <= 0.185) || (y >= 0.245 && y <= 0.27));
    bool strut = false;
    if (x >= 0.12 && x <= 0.88 && y > 0.185 && y < 0.245) {
        double cell = std::fmod(x - 0.12, 0.095);
        double along = (y - 0.185) / 0.06 * 0.095;
        strut = std::abs(cell - along) < 0.012 || cell < 0.012;
    }
    if (rail || strut) c = over(c, {0.70, 0.74, 0.80, 1});
    // Clamp and yoke.
    if (x >= 0.485 && x <= 0.515 && y >= 0.27 && y <= 0.31) c = over(c, {0.55, 0.58, 0.64, 1});
    if (in_rounded_rect(x, y, 0.40, 0.30, 0.60, 0.33, 0.012)) c = over(c, {0.55, 0.58, 0.64, 1});
    // Fixture body and lens.
    if (in_rounded_rect(x, y, 0.42, 0.31, 0.58, 0.41, 0.035)) c = over(c, {0.86, 0.88, 0.92, 1});
    if (in_ellipse(x, y, 0.5, 0.405, 0.055, 0.018)) c = over(c, {1.0, 0.95, 0.78, 1});
    return c;
}

std::vector<std::uint8_t> render(int size) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4);
    constexpr int kSamples = 4;
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sj = 0; sj < kSamples; ++sj) {
                for (int si = 0; si < kSamples; ++si) {
                    Rgba c = paint((i + (si + 0.5) / kSamples) / size, (j + (sj + 0.5) / kSamples) / size);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            auto* p = &px[(static_cast<std::size_t>(j) * size + i) * 4];
            double n = kSamples * kSamples;
            p[3] = static_cast<std::uint8_t>(std::lround(a / n * 255));
            if (a > 0) {
                p[0] = static_cast<std::uint8_t>(std::lround(std::clamp(r / a, 0.0, 1.0) * 255));
                p[1] = static_cast<std::uint8_t>(std::lround(std::clamp(g / a, 0.0, 1.0) * 255));
                p[2] = static_cast<std::uint8_t>(std::lround(std::clamp(b / a, 0.0, 1.0) * 255));
            }
        }
    }
    return px;
}

void put32(std::string& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}

void chunk(std::string& png, const char* type, const std::string& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    put32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

std::string encode_png(const std::vector<std::uint8_t>& px, int size) {
    std::string raw;
    for (int j = 0; j < size; ++j) {
        raw.push_back(0);  // no filter
        raw.append(reinterpret_cast<const char*>(&px[static_cast<std::size_t>(j) * size * 4]), size * 4);
    }
    uLongf len = compressBound(raw.size());
    std::string z(len, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()), raw.size(),
                  9) != Z_OK)
        throw std::runtime_error("zlib failed");
    z.resize(len);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, size);
    put32(ihdr, size);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter set, no interlace
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

void write(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string incbin(const std::string& symbol, const fs::path& file) {
    std::string path = fs::absolute(file).string();
    std::string escaped;
    for (char c : path) {
        if (c == '"' || c == '\\') escaped += "\\\\";
        escaped += c;
    }
    return "__asm__(\".section .rodata\\n.balign 16\\n" + symbol + ":\\n.incbin \\\"" + escaped +
           "\\\"\\n.previous\\n\");\nextern \"C\" const std::uint8_t " + symbol + "[];\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: quarvine-make-icons OUT_DIR\n";
        return 2;
    }
    try {
        fs::path out(argv[1]);
        fs::create_directories(out);
        std::string png = encode_png(render(512), 512);
        auto small = render(32);
        write(out / "icon-512.png", png);
        write(out / "icon-32.rgba", std::string(small.begin(), small.end()));
        std::string cpp = "// Generated by quarvine-make-icons; do not edit.\n#include <cstdint>\n#include <span>\n\n";
        cpp += incbin("quarvine_icon_512_png", out / "icon-512.png");
        cpp += incbin("quarvine_icon_32_rgba", out / "icon-32.rgba");
        cpp += "\nnamespace quarvine::generated {\n\n";
        cpp += "std::span<const std::uint8_t> window_icon_png() { return {quarvine_icon_512_png, " +
               std::to_string(png.size()) + "}; }\n";
        cpp += "std::span<const std::uint8_t> default_icon_rgba() { return {quarvine_icon_32_rgba, " +
               std::to_string(small.size()) + "}; }\n";
        cpp += "\n}  // namespace quarvine::generated\n";
        write(out / "icons.cpp", cpp);
    } catch (const std::exception& e) {
        std::cerr << "quarvine-make-icons: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

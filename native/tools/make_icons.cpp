// quarvine-make-icons OUT_DIR: draws the application's icon (a spotlight
// hanging from a truss, lighting the floor) and writes
//   icon-512.png   the window icon, 512 x 512 RGBA PNG (colour type 6)
//   icon-32.rgba   the default window icon, 32 x 32, 4 bytes a pixel
//   icons.cpp      both pulled in with .incbin, with accessors in
//                  quarvine::generated (window_icon_png, default_icon_rgba)
// quarvine-make-icons --scene-objects OUT_DIR: draws the eight 64 x 64 icons
// of the plan's object kinds (fixture.png, truss.png, ...) for the web UI; a
// file whose bytes would not change is left alone, so its time stamp stays.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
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

template <typename Paint>
std::vector<std::uint8_t> render(int size, Paint paint) {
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

// ---- the scene-object icons: light line drawings on a transparent ground ----

constexpr Rgba kInk{0.90, 0.91, 0.94, 1};
constexpr Rgba kAccent{0.75, 0.52, 0.99, 1};
constexpr Rgba kGlow{1.0, 0.85, 0.45, 0.55};

double segment_distance(double x, double y, double x0, double y0, double x1, double y1) {
    double dx = x1 - x0, dy = y1 - y0;
    double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    double px = x0 + t * dx - x, py = y0 + t * dy - y;
    return std::sqrt(px * px + py * py);
}

bool on_segment(double x, double y, double x0, double y0, double x1, double y1, double w = 0.035) {
    return segment_distance(x, y, x0, y0, x1, y1) <= w;
}

bool on_ring(double x, double y, double cx, double cy, double r, double w = 0.035) {
    return std::abs(std::hypot(x - cx, y - cy) - r) <= w;
}

bool on_box(double x, double y, double x0, double y0, double x1, double y1, double w = 0.035) {
    return on_segment(x, y, x0, y0, x1, y0, w) || on_segment(x, y, x1, y0, x1, y1, w) ||
           on_segment(x, y, x1, y1, x0, y1, w) || on_segment(x, y, x0, y1, x0, y0, w);
}

Rgba fixture_icon(double x, double y) {
    Rgba c{0, 0, 0, 0};
    // Beam from the lens down and out.
    if (y > 0.56 && y < 0.95) {
        double half = 0.08 + (y - 0.56) * 0.55;
        if (std::abs(x - 0.5) <= half) c = over(c, {kGlow.r, kGlow.g, kGlow.b, 0.5 - (y - 0.56) * 0.8});
    }
    if (on_segment(x, y, 0.18, 0.14, 0.82, 0.14, 0.04)) c = over(c, kInk);  // pipe
    if (on_segment(x, y, 0.5, 0.14, 0.5, 0.26)) c = over(c, kInk);          // clamp
    if (on_segment(x, y, 0.3, 0.26, 0.7, 0.26) || on_segment(x, y, 0.3, 0.26, 0.3, 0.44) ||
        on_segment(x, y, 0.7, 0.26, 0.7, 0.44))
        c = over(c, kInk);                                                          // yoke
    if (in_rounded_rect(x, y, 0.36, 0.3, 0.64, 0.58, 0.06)) c = over(c, kAccent);   // head
    if (in_ellipse(x, y, 0.5, 0.57, 0.1, 0.035)) c = over(c, {1.0, 0.95, 0.8, 1});  // lens
    return c;
}

Rgba truss_icon(double x, double y) {
    Rgba c{0, 0, 0, 0};
    bool rails = on_segment(x, y, 0.08, 0.34, 0.92, 0.34, 0.045) || on_segment(x, y, 0.08, 0.66, 0.92, 0.66, 0.045);
    bool struts = false;
    for (int k = 0; k < 4; ++k) {
        double x0 = 0.08 + k * 0.21, x1 = x0 + 0.21;
        struts = struts || on_segment(x, y, x0, k % 2 ? 0.34 : 0.66, x1, k % 2 ? 0.66 : 0.34, 0.03);
    }
    bool ends = on_segment(x, y, 0.08, 0.34, 0.08, 0.66, 0.03) || on_segment(x, y, 0.92, 0.34, 0.92, 0.66, 0.03);
    if (struts || ends) c = over(c, kAccent);
    if (rails) c = over(c, kInk);
    return c;
}

Rgba support_icon(double x, double y) {
    Rgba c{0, 0, 0, 0};
    if (on_segment(x, y, 0.5, 0.06, 0.5, 0.3)) c = over(c, kInk);                  // chain above
    if (in_rounded_rect(x, y, 0.34, 0.3, 0.66, 0.52, 0.05)) c = over(c, kAccent);  // hoist body
    for (int k = 0; k < 4; ++k)                                                    // chain links below
        if (on_ring(x, y, 0.5, 0.6 + k * 0.08, 0.035, 0.018)) c = over(c, kInk);
    if (on_ring(x, y, 0.5, 0.9, 0.05, 0.025) && y > 0.88) c = over(c, kInk);  // hook
    return c;
}

Rgba projector_icon(double x, double y) {
    Rgba c{0, 0, 0, 0};
    if (x > 0.62 && x < 0.97) {
        double half = 0.06 + (x - 0.62) * 0.6;
        if (std::abs(y - 0.48) <= half) c = over(c, {kGlow.r, kGlow.g, kGlow.b, 0.45});
    }
    if (in_rounded_rect(x, y, 0.08, 0.32, 0.64, 0.66, 0.06)) c = over(c, kInk);
    if (in_ellipse(x, y, 0.5, 0.48, 0.1, 0.1)) c = over(c, kAccent);
    if (in_ellipse(x, y, 0.5, 0.48, 0.05, 0.05)) c = over(c, {1.0, 0.95, 0.8, 1});
    if (on_segment(x, y, 0.18, 0.66, 0.14, 0.76) || on_segment(x, y, 0.54, 0.66, 0.58, 0.76)) c = over(c, kInk);
    return c;
}

Rgba video_screen_icon(double x, double y) {
    Rgba c{0, 0, 0, 0};
    if (x > 0.12 && x < 0.88 && y > 0.14 && y < 0.64) c = over(c, {0.45, 0.32, 0.75, 0.55 + 0.3 * (0.64 - y)});
    if (on_box(x, y, 0.1, 0.12, 0.9, 0.66)) c = over(c, kInk);
    if (on_segment(x, y, 0.5, 0.66, 0.5, 0.84) || on_segment(x, y, 0.3, 0.86, 0.7, 0.86)) c = over(c, kInk);
    return c;
}

Rgba focus_point_icon(double x, double y) {
    Rgba c{0, 0, 0, 0};
    if (on_ring(x, y, 0.5, 0.5, 0.3)) c = over(c, kInk);
    bool cross = (on_segment(x, y, 0.5, 0.06, 0.5, 0.32) || on_segment(x, y, 0.5, 0.68, 0.5, 0.94) ||
                  on_segment(x, y, 0.06, 0.5, 0.32, 0.5) || on_segment(x, y, 0.68, 0.5, 0.94, 0.5));
    if (cross) c = over(c, kInk);
    if (in_ellipse(x, y, 0.5, 0.5, 0.09, 0.09)) c = over(c, {1.0, 0.9, 0.2, 1});
    return c;
}

Rgba group_object_icon(double x, double y) {
    Rgba c{0, 0, 0, 0};
    if (in_rounded_rect(x, y, 0.1, 0.1, 0.5, 0.5, 0.05)) c = over(c, {kAccent.r, kAccent.g, kAccent.b, 0.9});
    if (in_rounded_rect(x, y, 0.3, 0.3, 0.7, 0.7, 0.05)) c = over(c, {0.55, 0.6, 0.7, 0.95});
    if (in_rounded_rect(x, y, 0.5, 0.5, 0.9, 0.9, 0.05)) c = over(c, kInk);
    return c;
}

Rgba scene_object_icon(double x, double y) {
    Rgba c{0, 0, 0, 0};
    // An isometric cube: top, left and right faces, then its edges.
    auto side = [](double px, double py, double ax, double ay, double bx, double by) {
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    auto in_quad = [&](double qx[4], double qy[4]) {
        bool pos = false, neg = false;
        for (int k = 0; k < 4; ++k) {
            double v = side(x, y, qx[k], qy[k], qx[(k + 1) % 4], qy[(k + 1) % 4]);
            pos = pos || v > 0;
            neg = neg || v < 0;
        }
        return !(pos && neg);
    };
    double tx[4] = {0.5, 0.88, 0.5, 0.12}, ty[4] = {0.1, 0.3, 0.5, 0.3};
    double lx[4] = {0.12, 0.5, 0.5, 0.12}, ly[4] = {0.3, 0.5, 0.92, 0.72};
    double rx[4] = {0.5, 0.88, 0.88, 0.5}, ry[4] = {0.5, 0.3, 0.72, 0.92};
    if (in_quad(tx, ty)) c = over(c, kInk);
    if (in_quad(lx, ly)) c = over(c, kAccent);
    if (in_quad(rx, ry)) c = over(c, {0.5, 0.33, 0.75, 1});
    return c;
}

// Writes the file only when its bytes differ from what is there.
void write_if_changed(const fs::path& p, const std::string& bytes) {
    std::ifstream in(p, std::ios::binary);
    if (in) {
        std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (old == bytes) return;
    }
    write(p, bytes);
}

int write_scene_object_icons(const fs::path& out) {
    constexpr int kSize = 64;
    fs::create_directories(out);
    const std::pair<const char*, Rgba (*)(double, double)> icons[] = {
        {"fixture.png", fixture_icon},           {"truss.png", truss_icon},
        {"support.png", support_icon},           {"projector.png", projector_icon},
        {"video_screen.png", video_screen_icon}, {"focus_point.png", focus_point_icon},
        {"group_object.png", group_object_icon}, {"scene_object.png", scene_object_icon}};
    for (const auto& [name, paint_icon] : icons)
        write_if_changed(out / name, encode_png(render(kSize, paint_icon), kSize));
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--scene-objects") {
        try {
            return write_scene_object_icons(argv[2]);
        } catch (const std::exception& e) {
            std::cerr << "quarvine-make-icons: " << e.what() << "\n";
            return 1;
        }
    }
    if (argc != 2) {
        std::cerr << "usage: quarvine-make-icons OUT_DIR\n";
        return 2;
    }
    try {
        fs::path out(argv[1]);
        fs::create_directories(out);
        std::string png = encode_png(render(512, paint), 512);
        auto small = render(32, paint);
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

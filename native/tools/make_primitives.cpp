// make_primitives OUTDIR: writes the built-in primitive models as 3DS files,
// OUTDIR/1.0/primitivetype_{base,yoke,head,scanner,conventional}.3ds and
// OUTDIR/1.1/primitivetype_{base,scanner,conventional}_1.1.3ds.
//
// Simple meshes (boxes and cylinders) with the outer proportions of the
// GDTF primitive types, in metres, Z up, the device hanging with its beam
// along -Z. The page fits each to its model's declared size.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Vec {
    float x, y, z;
};

// One part becomes one named object in the 3DS file. Faces hold indices into this part's own
// points, so several boxes and cylinders can be added to one part, each appending fresh points and
// sharing none.
struct Part {
    std::string name;
    std::vector<Vec> points;
    std::vector<std::array<std::uint16_t, 3>> faces;

    // The returned index is what faces refer to. 3DS stores point counts and indices in 16 bits,
    // so a part has to stay within 65535 points.
    std::uint16_t add(Vec v) {
        points.push_back(v);
        return static_cast<std::uint16_t>(points.size() - 1);
    }
    // A quad a-b-c-d, counter-clockwise seen from outside.
    void quad(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
        // Both triangles run along the diagonal a-c and keep the order of the quad, so they face
        // the same way.
        faces.push_back({a, b, c});
        faces.push_back({a, c, d});
    }

    // Needs lo below hi on each axis; swapping one pair would turn the faces inward. Adds 8 points
    // and 12 triangles.
    void box(Vec lo, Vec hi) {
        std::uint16_t v[8];
        // Bit 0 of the index picks x, bit 1 y and bit 2 z. Index 5 (binary 101) is therefore the
        // corner hi.x, lo.y, hi.z, and the quads below rely on this numbering.
        for (int i = 0; i < 8; ++i) v[i] = add({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
        quad(v[0], v[2], v[3], v[1]);  // bottom (-z)
        quad(v[4], v[5], v[7], v[6]);  // top (+z)
        quad(v[0], v[1], v[5], v[4]);  // -y
        quad(v[2], v[6], v[7], v[3]);  // +y
        quad(v[0], v[4], v[6], v[2]);  // -x
        quad(v[1], v[3], v[7], v[5]);  // +x
    }

    // A capped cylinder between a0 and a1 along `axis` (0 x, 1 y, 2 z) with
    // elliptic radii r1, r2 over the other two axes in order.
    void cylinder(int axis, Vec centre, float a0, float a1, float r1, float r2, int segments = 24) {
        // The position along the axis replaces that component of the centre, so only the other two
        // components matter. Those follow cyclically: for axis 1, u goes to z and v to x, which
        // decides what r1 and r2 stretch.
        auto point = [&](float along, float u, float v) {
            std::array<float, 3> p{centre.x, centre.y, centre.z};
            p[axis] = along;
            p[(axis + 1) % 3] += u;
            p[(axis + 2) % 3] += v;
            return Vec{p[0], p[1], p[2]};
        };
        // Each end gets a centre point for its fan of cap triangles. With 24 segments a cylinder
        // has 2 + 48 = 50 points and 24 * 4 = 96 triangles.
        std::uint16_t cap0 = add(point(a0, 0, 0)), cap1 = add(point(a1, 0, 0));
        std::vector<std::uint16_t> ring0, ring1;
        for (int i = 0; i < segments; ++i) {
            double t = 2 * M_PI * i / segments;
            auto u = static_cast<float>(r1 * std::cos(t)), v = static_cast<float>(r2 * std::sin(t));
            ring0.push_back(add(point(a0, u, v)));
            ring1.push_back(add(point(a1, u, v)));
        }
        for (int i = 0; i < segments; ++i) {
            // Wraps the last segment back to the first ring point (23 to 0), closing the wall
            // without duplicate points.
            int j = (i + 1) % segments;
            quad(ring0[i], ring0[j], ring1[j], ring1[i]);
            // The two caps wind in opposite directions so that both face outward. This holds only
            // while a0 is less than a1.
            faces.push_back({cap0, ring0[j], ring0[i]});
            faces.push_back({cap1, ring1[i], ring1[j]});
        }
    }
};

// 3DS chunks: id, length including the 6-byte header, then the body.
class Chunk {
public:
    // The length starts as a zero placeholder that keeps the header at 6 bytes; bytes() fills in
    // the real value.
    explicit Chunk(std::uint16_t id) { u16(id).u32(0); }
    Chunk& u16(std::uint16_t v) {
        bytes_.push_back(static_cast<char>(v & 0xFF));
        bytes_.push_back(static_cast<char>(v >> 8));
        return *this;
    }
    // Low half first, which together with u16 gives the little-endian order 3DS uses.
    Chunk& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16)); }
    Chunk& f32(float f) {
        std::uint32_t v;
        static_assert(sizeof v == sizeof f);
        // Copies the bit pattern rather than converting the value: 1.0f is written as the bytes 00
        // 00 80 3F.
        std::memcpy(&v, &f, sizeof v);
        return u32(v);
    }
    Chunk& u8(std::uint8_t v) {
        bytes_.push_back(static_cast<char>(v));
        return *this;
    }
    Chunk& cstr(const std::string& s) {
        bytes_.append(s);
        bytes_.push_back('\0');
        return *this;
    }
    // Copies the child as it stands now, with its length filled in. Anything added to the child
    // afterwards is lost, so chunks have to be completed from the inside out.
    Chunk& child(const Chunk& c) {
        bytes_.append(c.bytes());
        return *this;
    }
    std::string bytes() const {
        std::string out = bytes_;
        auto n = static_cast<std::uint32_t>(out.size());
        // Patches the length into bytes 2 to 5 of the copy, leaving bytes_ unchanged. A chunk
        // holding one u32 gets length 10.
        for (int i = 0; i < 4; ++i) out[2 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        return out;
    }

private:
    std::string bytes_;
};

// Wraps the RGB chunk in a chunk with the given id: 6 + 3 bytes inside, 15 in total.
Chunk colour(std::uint16_t id, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Chunk c(id);
    Chunk rgb(0x0011);  // 24-bit colour
    rgb.u8(r).u8(g).u8(b);
    c.child(rgb);
    return c;
}

// Used both to define the material and to assign faces to it. The two names must match for the
// faces to find their material.
constexpr const char* kMaterial = "Primitive";

std::string write_3ds(const std::vector<Part>& parts) {
    Chunk material(0xAFFF);
    Chunk mat_name(0xA000);
    mat_name.cstr(kMaterial);
    material.child(mat_name)
        .child(colour(0xA010, 60, 60, 60))
        .child(colour(0xA020, 150, 150, 150))
        .child(colour(0xA030, 40, 40, 40));

    Chunk mesh_version(0x3D3E);
    mesh_version.u32(3);
    Chunk scale(0x0100);
    scale.f32(1.0f);
    Chunk editor(0x3D3D);
    editor.child(mesh_version).child(material).child(scale);
    for (const Part& p : parts) {
        Chunk points(0x4110);
        points.u16(static_cast<std::uint16_t>(p.points.size()));
        for (const Vec& v : p.points) points.f32(v.x).f32(v.y).f32(v.z);
        Chunk group(0x4130);
        group.cstr(kMaterial).u16(static_cast<std::uint16_t>(p.faces.size()));
        // Lists each face index, so the whole part takes the one material.
        for (std::size_t i = 0; i < p.faces.size(); ++i) group.u16(static_cast<std::uint16_t>(i));
        Chunk faces(0x4120);
        faces.u16(static_cast<std::uint16_t>(p.faces.size()));
        for (const auto& f : p.faces) faces.u16(f[0]).u16(f[1]).u16(f[2]).u16(0x0007);
        // The material group is nested in the face chunk and has to follow the face list.
        faces.child(group);
        Chunk matrix(0x4160);  // identity: the points are where they are drawn
        for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f}) matrix.f32(f);
        Chunk mesh(0x4100);
        mesh.child(points).child(faces).child(matrix);
        Chunk object(0x4000);
        object.cstr(p.name).child(mesh);
        editor.child(object);
    }
    Chunk version(0x0002);
    version.u32(3);
    Chunk main(0x4D4D);
    main.child(version).child(editor);
    return main.bytes();
}

// The handles scale with the height: for z0 = -0.5 and z1 = 0.5 they span z from -0.15 to 0.3.
// They reach past the body to x = ±0.545.
Part base(float z0, float z1) {
    Part p{"Body", {}, {}};
    float h = z1 - z0;
    p.box({-0.5f, -0.5f, z0}, {0.5f, 0.5f, z1});
    // Carrying handles on the sides.
    p.box({-0.545f, -0.15f, z0 + 0.35f * h}, {-0.5f, 0.15f, z0 + 0.8f * h});
    p.box({0.5f, -0.15f, z0 + 0.35f * h}, {0.545f, 0.15f, z0 + 0.8f * h});
    return p;
}

std::vector<Part> yoke() {
    Part p{"Yoke", {}, {}};
    p.box({-0.5f, -0.5f, 0.3f}, {0.5f, 0.5f, 0.5f});     // cross bar at the top
    p.box({-0.5f, -0.5f, -0.5f}, {-0.32f, 0.5f, 0.3f});  // arms
    p.box({0.32f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.3f});
    return {p};
}

std::vector<Part> head() {
    Part p{"Head", {}, {}};
    p.cylinder(2, {0, 0, 0}, -0.5f, 0.5f, 0.5f, 0.5f);  // lens facing down
    return {p};
}

std::vector<Part> scanner() {
    Part p{"Body", {}, {}};
    p.box({-0.5f, -0.706f, -0.496f}, {0.5f, -0.37f, 0.504f});  // lamp housing
    p.box({-0.38f, -0.37f, -0.25f}, {0.38f, 0.294f, 0.32f});   // optics and mirror
    return {p};
}

std::vector<Part> conventional() {
    Part p{"Body", {}, {}};
    p.cylinder(1, {0, 0, 0}, -1.073f, 0.25f, 0.5f, 0.5f);      // lens tube along Y
    p.box({-0.45f, 0.25f, -0.502f}, {0.45f, 0.533f, 0.526f});  // lamp housing
    return {p};
}

// The 1.1 models have their top at z = 0 and hang below it, while the 1.0 ones lie around the
// origin. Two parts are returned, so bracket and body become separate objects.
std::vector<Part> scanner_1_1() {
    Part bracket{"Bracket", {}, {}};
    bracket.box({-0.215f, -0.035f, -0.04f}, {0.215f, 0.036f, 0.0f});
    bracket.box({-0.215f, -0.035f, -0.305f}, {-0.19f, 0.036f, -0.04f});
    bracket.box({0.19f, -0.035f, -0.305f}, {0.215f, 0.036f, -0.04f});
    Part body{"Body", {}, {}};
    body.box({-0.205f, -0.734f, -0.434f}, {0.205f, -0.3f, -0.165f});
    body.box({-0.15f, -0.3f, -0.39f}, {0.15f, 0.366f, -0.2f});
    return {bracket, body};
}

std::vector<Part> conventional_1_1() {
    Part bracket{"Suspension", {}, {}};
    bracket.box({-0.5f, -0.094f, -0.1f}, {0.5f, 0.09f, 0.0f});
    bracket.box({-0.5f, -0.094f, -1.0f}, {-0.44f, 0.09f, -0.1f});
    bracket.box({0.44f, -0.094f, -1.0f}, {0.5f, 0.09f, -0.1f});
    Part light{"Light", {}, {}};
    // Along Z the first radius applies to x and the second to y, giving a slightly elliptic tube
    // 0.946 by 1.0.
    light.cylinder(2, {0, 0, 0}, -1.68f, -0.18f, 0.473f, 0.5f);
    return {bracket, light};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_primitives OUTDIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const std::vector<std::pair<std::string, std::vector<Part>>> files = {
        {"1.0/primitivetype_base.3ds", {base(-0.5f, 0.5f)}},
        {"1.0/primitivetype_yoke.3ds", yoke()},
        {"1.0/primitivetype_head.3ds", head()},
        {"1.0/primitivetype_scanner.3ds", scanner()},
        {"1.0/primitivetype_conventional.3ds", conventional()},
        {"1.1/primitivetype_base_1.1.3ds", {base(-1.0f, 0.0f)}},
        {"1.1/primitivetype_scanner_1.1.3ds", scanner_1_1()},
        {"1.1/primitivetype_conventional_1.1.3ds", conventional_1_1()},
    };
    for (const auto& [name, parts] : files) {
        auto path = out / name;
        std::error_code ec;
        // The error code is not examined here; if the folder is missing, opening the file fails
        // and the check below reports it.
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << write_3ds(parts);
        // Closing flushes buffered data, so the check that follows also catches late write errors.
        // The first failure ends the run, leaving earlier files in place.
        f.close();
        if (!f) {
            std::fprintf(stderr, "make_primitives: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

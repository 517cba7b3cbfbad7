/*
 * Decodes PNG bytes held in memory into a tightly packed buffer of four bytes per pixel, going
 * through a GdkPixbuf and returning an error for data it cannot decode.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/builder.hpp"
#include "shell/gtk/gobject.hpp"

namespace quarvine::shell {

Expected<OwnedImage> decode_png(std::span<const std::uint8_t> png) {
    gtk::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return make_error("no PNG loader");
    GError* raw = nullptr;
    // Close finishes the decoding and can report a truncated file. It is skipped when the write
    // fails, so raw is set at most once.
    if (!gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &raw) ||
        !gdk_pixbuf_loader_close(loader.get(), &raw)) {
        gtk::GErrorPtr err(raw);
        return make_error(err ? err->message : "cannot decode the image");
    }
    // Borrowed from the loader, hence no GObjectPtr; the copy made below is owned.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf) return make_error("cannot decode the image");
    gtk::GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
    if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8) return make_error("unsupported image format");
    OwnedImage out;
    out.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
    out.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
    int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guchar* px = gdk_pixbuf_read_pixels(rgba.get());
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    // Rows in the pixbuf may end in padding, so they are copied one by one: at width 3, row 1 is
    // read from px + stride and lands at byte 12.
    for (std::uint32_t y = 0; y < out.height; ++y)
        std::copy_n(px + static_cast<std::size_t>(y) * stride, out.width * 4, &out.rgba[y * out.width * 4]);
    return out;
}

}  // namespace quarvine::shell

/*
 * Converts between PNG data and RGBA8 images with libpng's simplified API. Reading takes the whole
 * file into memory and hands it to the decoder, which checks header and size before it allocates
 * pixels. Writing encodes in memory first and touches the disk only with a complete result.
 */
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/render/Image.h"

namespace plat {

Result<Image> DecodePng(const std::string& bytes) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()))
        return Result<Image>::Fail(std::string("not a readable PNG: ") + img.message);
    // Set between begin and finish: libpng converts grey, palette or 16-bit files to this layout
    // while reading.
    img.format = PNG_FORMAT_RGBA;
    // Tested before the Image is made, so a header alone cannot ask for more than 8192 * 8192 * 4
    // bytes, 256 MiB.
    if (img.width == 0 || img.height == 0 || img.width > 8192 || img.height > 8192) {
        png_image_free(&img);
        return Result<Image>::Fail("PNG size out of range (1..8192 a side)");
    }
    Image out(int(img.width), int(img.height));
    if (!png_image_finish_read(&img, nullptr, out.Row(0), 0, nullptr)) {
        std::string msg = img.message;
        png_image_free(&img);
        return Result<Image>::Fail("corrupt PNG: " + msg);
    }
    return out;
}

Result<Image> ReadPng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Result<Image>::Fail("cannot open " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    auto r = DecodePng(ss.str());
    if (!r) return Result<Image>::Fail(path + ": " + r.error());
    return r;
}

Status WritePng(const std::string& path, const Image& image) {
    if (image.Empty()) return Status::Fail("cannot write an empty image to " + path);
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(image.Width());
    img.height = png_uint_32(image.Height());
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer this only measures: libpng stores the byte count in `size`, and the
    // second call fills a buffer of that length.
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, image.Row(0), 0, nullptr))
        return Status::Fail("PNG encoding failed for " + path + ": " + img.message);
    std::string buf(size, '\0');
    if (!png_image_write_to_memory(&img, buf.data(), &size, 0, image.Row(0), 0, nullptr))
        return Status::Fail("PNG encoding failed for " + path + ": " + img.message);
    buf.resize(size);
    // Written beside the target, then renamed, so a reader never sees half a file.
    std::filesystem::path p(path);
    // Appending to the full name (a.png gives a.png.tmp) keeps both files in one folder, so the
    // rename need not cross file systems.
    auto tmp = p;
    tmp += ".tmp";
    {
        // The inner scope closes the file before the rename, which some platforms refuse while it
        // is open.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return Status::Fail("cannot write " + tmp.string() + " (is the folder there and writable?)");
        out.write(buf.data(), std::streamsize(buf.size()));
        if (!out) return Status::Fail("write failed for " + tmp.string());
    }
    std::error_code ec;
    std::filesystem::rename(tmp, p, ec);
    if (ec) return Status::Fail("cannot rename " + tmp.string() + " to " + path + ": " + ec.message());
    return {};
}

}  // namespace plat

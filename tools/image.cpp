#include "image.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

std::optional<Image::Box> Image::lit_box() const
{
    std::optional<Box> box;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (at(x, y) == black)
                continue;
            if (!box)
                box = Box{x, x, y, y};
            box->left = std::min(box->left, x);
            box->right = std::max(box->right, x);
            box->top = std::min(box->top, y);
            box->bottom = std::max(box->bottom, y);
        }
    return box;
}

std::string Image::first_difference(const Image &other) const
{
    char text[160];
    if (width != other.width || height != other.height) {
        std::snprintf(text, sizeof text, "sizes differ: %dx%d against %dx%d", width, height, other.width, other.height);
        return text;
    }
    std::size_t differing = 0;
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (pixels[i] != other.pixels[i]) {
            ++differing;
            if (!first)
                first = i;
        }
    if (!first)
        return {};
    int x = static_cast<int>(*first % width), y = static_cast<int>(*first / width);
    std::snprintf(text, sizeof text, "%zu pixels differ, the first at (%d, %d): #%06x against #%06x", differing, x, y,
                  at(x, y), other.at(x, y));
    return text;
}

namespace {

// libpng reports an error by a long jump back into the function that set it up, past every
// frame between: nothing with a destructor may live in this one. `row` is the caller's buffer
// for one row of pixels.
bool write_rows(const Image &image, std::FILE *file, png_byte *row)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        png_byte *byte = row;
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = image.at(x, y);
            *byte++ = static_cast<png_byte>(p >> 16);
            *byte++ = static_cast<png_byte>(p >> 8);
            *byte++ = static_cast<png_byte>(p);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

void Image::write_png(const std::string &path) const
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    const bool written = write_rows(*this, file, row.data());
    // The last of the data reaches the file only as it is closed: a full disk shows here.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(path.c_str());
        throw std::runtime_error("cannot write " + path + (closed ? "" : std::string(": ") + std::strerror(errno)));
    }
}

/*
 * Turns pictures of 0xRRGGBB pixels into PNG bytes and back through libpng's simplified API, and
 * finds the part of a picture that is not black. Both directions pass through a buffer of three
 * bytes per pixel, its rows unpadded. The work is done in memory, and a libpng failure is thrown
 * with libpng's own message.
 */
#include "image.h"

#include "files.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>

namespace tools {

std::optional<Image::Box> Image::lit_box() const
{
    std::optional<Box> box;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (at(x, y) == black)
                continue;
            // The first lit pixel gives a box of one pixel to widen; without one, the result stays
            // empty.
            if (!box)
                box = Box{x, x, y, y};
            box->left = std::min(box->left, x);
            box->right = std::max(box->right, x);
            box->top = std::min(box->top, y);
            box->bottom = std::max(box->bottom, y);
        }
    return box;
}

namespace {

// an image's pixels as libpng's simplified API takes them: 8-bit R, G, B, row after row
std::vector<png_byte> rgb_bytes(const Image &image)
{
    std::vector<png_byte> bytes;
    bytes.reserve(image.pixels.size() * 3);
    // The casts keep the low eight bits: 0x123456 gives 0x12, 0x34, 0x56.
    for (const std::uint32_t p : image.pixels)
        bytes.insert(bytes.end(),
                     {static_cast<png_byte>(p >> 16), static_cast<png_byte>(p >> 8), static_cast<png_byte>(p)});
    return bytes;
}

} // namespace

void Image::write_png(const std::string &path) const
{
    // made whole before the file is written, so that a failure leaves no file behind
    write_file(path, png());
}

std::string Image::png() const
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = PNG_FORMAT_RGB;
    // libpng reads width * height * 3 bytes from here, so pixels must hold width * height entries.
    const std::vector<png_byte> bytes = rgb_bytes(*this);
    png_alloc_size_t size = 0;
    // asked first for the size it needs, then written into that much
    if (png_image_write_to_memory(&png, nullptr, &size, 0, bytes.data(), 0, nullptr)) {
        std::string data(size, '\0');
        if (png_image_write_to_memory(&png, data.data(), &size, 0, bytes.data(), 0, nullptr)) {
            data.resize(size);
            return data;
        }
    }
    const std::string why = png.message;
    png_image_free(&png);
    throw std::runtime_error("cannot make a PNG image: " + why);
}

Image Image::from_png(const std::string &data)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.data(), data.size()))
        throw std::runtime_error(std::string("not a PNG image: ") + png.message);
    // Set between the two reading calls: the first fills in the file's own format, and this one
    // makes libpng convert to RGB. PNG_IMAGE_SIZE depends on it too: 2 by 2 pixels take 12 bytes.
    png.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) {
        const std::string why = png.message;
        png_image_free(&png);
        throw std::runtime_error("cannot read a PNG image: " + why);
    }
    Image image{.width = static_cast<int>(png.width), .height = static_cast<int>(png.height)};
    image.pixels.reserve(bytes.size() / 3);
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
        image.pixels.push_back(std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2]);
    return image;
}

} // namespace tools

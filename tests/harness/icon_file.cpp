/*
 * Builds Windows icon files in memory and takes them apart again. Writing encodes the pictures
 * first, then lays down a directory of their sizes and offsets with the encoded bytes behind it.
 * Reading goes in two steps: icon_entries follows the directory and cuts out each picture's bytes
 * still encoded, and icon_picture decodes one such entry. Both directions rest on the same
 * little-endian helpers, and the reading helpers throw where the bytes run out.
 */
#include "icon_file.h"

#include <cstdint>
#include <stdexcept>

namespace harness {

namespace {

// Low byte first, whatever the host's own byte order; bits above the sixteenth are dropped.
void put16(std::string &out, unsigned value)
{
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>(value >> 8 & 0xff);
}

void put32(std::string &out, std::uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

unsigned get16(const std::string &in, std::size_t at)
{
    if (at + 2 > in.size())
        throw std::runtime_error("the icon file ends at byte " + std::to_string(in.size()) + ", inside its headers");
    // Going through unsigned char keeps a byte such as 0xff from being sign-extended where char is
    // signed, which would overwrite the other byte.
    return static_cast<unsigned char>(in[at]) | static_cast<unsigned>(static_cast<unsigned char>(in[at + 1])) << 8;
}

std::uint32_t get32(const std::string &in, std::size_t at)
{
    return get16(in, at) | get16(in, at + 2) << 16;
}

// A bitmap as icons hold it: its header gives twice the height, for the picture and then its
// mask; rows run from the bottom up, each pixel blue, green, red and alpha, and the mask has a
// bit a pixel, its rows padded to four bytes, 0 where the picture shows.
std::string bitmap(const tools::Image &picture)
{
    const auto width = static_cast<std::uint32_t>(picture.width), height = static_cast<std::uint32_t>(picture.height);
    // Rounds up to whole 32-bit words: 16 pixels take 4 bytes a row, 33 take 8.
    const std::uint32_t mask_row = (width + 31) / 32 * 4;
    std::string out;
    put32(out, 40); // the size of BITMAPINFOHEADER
    put32(out, width);
    put32(out, 2 * height);
    put16(out, 1);  // planes
    put16(out, 32); // bits a pixel
    put32(out, 0);  // BI_RGB: not compressed
    // The pixels and the mask without the header: 1024 + 64 = 1088 bytes for a side of 16.
    put32(out, width * height * 4 + mask_row * height);
    for (int unused = 0; unused < 4; ++unused) // resolution and palette: none
        put32(out, 0);
    // Pixels are 0xRRGGBB, so put32's low byte first gives blue, green, red, then the alpha of
    // 0xff set here.
    for (int y = picture.height - 1; y >= 0; --y)
        for (int x = 0; x < picture.width; ++x)
            put32(out, 0xff000000 | picture.at(x, y));
    out.append(static_cast<std::size_t>(mask_row) * height, '\0');
    return out;
}

} // namespace

std::string icon_file(const std::vector<tools::Image> &pictures)
{
    // Encoded before anything is written, since the directory ahead of the data needs every size.
    std::vector<std::string> stored;
    for (const auto &picture : pictures) {
        if (picture.width != picture.height || picture.width < 1 || picture.width > 256)
            throw std::invalid_argument("an icon's pictures are squares of 1 to 256 pixels, not " +
                                        std::to_string(picture.width) + "x" + std::to_string(picture.height));
        stored.push_back(picture.width >= 256 ? picture.png() : bitmap(picture));
    }
    std::string out;
    put16(out, 0); // reserved
    put16(out, 1); // an icon, not a cursor
    put16(out, static_cast<unsigned>(pictures.size()));
    // The first picture starts right after the 6-byte header and 16 bytes an entry: at 38 for two
    // pictures. If that one takes 1128 bytes, the second starts at 1166.
    auto offset = static_cast<std::uint32_t>(6 + 16 * pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // a side of 256 is written as 0
        const auto side = static_cast<char>(pictures[i].width & 0xff);
        out += side;
        out += side;
        out += '\0'; // colours in a palette: none
        out += '\0'; // reserved
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<std::uint32_t>(stored[i].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(stored[i].size());
    }
    // Must keep the directory's order, which the offsets were summed in.
    for (const auto &data : stored)
        out += data;
    return out;
}

std::vector<IconEntry> icon_entries(const std::string &file)
{
    if (get16(file, 0) != 0 || get16(file, 2) != 1)
        throw std::runtime_error("not an icon file: it does not begin with an icon's header (0, 1)");
    std::vector<IconEntry> entries;
    const unsigned count = get16(file, 4);
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t at = 6 + 16 * static_cast<std::size_t>(i);
        // Reading the offset, an entry's last field, also proves that all 16 bytes of the entry
        // are there, so side below can index without a check.
        const std::uint32_t size = get32(file, at + 8), offset = get32(file, at + 12);
        // Tested in this order, the subtraction cannot wrap, whereas offset + size could overflow
        // 32 bits.
        if (offset > file.size() || size > file.size() - offset)
            throw std::runtime_error("the icon file's picture " + std::to_string(i) + " lies past its end");
        const auto side = [&](std::size_t byte) {
            const auto value = static_cast<unsigned char>(file[byte]);
            return value == 0 ? 256 : static_cast<int>(value);
        };
        entries.push_back({side(at), side(at + 1), file.substr(offset, size)});
    }
    return entries;
}

tools::Image icon_picture(const IconEntry &entry)
{
    // Data shorter than the signature compares unequal and goes on to the bitmap checks.
    if (entry.data.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0)
        return tools::Image::from_png(entry.data);
    const std::string &in = entry.data;
    // The stored height counts picture and mask together, hence the half.
    const auto width = static_cast<int>(get32(in, 4)), height = static_cast<int>(get32(in, 8)) / 2;
    if (get32(in, 0) != 40 || get16(in, 14) != 32 || get32(in, 16) != 0)
        throw std::runtime_error("the icon's " + std::to_string(entry.width) +
                                 "-pixel picture is neither a PNG file nor a bitmap of 32 bits a pixel");
    // Only the pixels have to be present, 40 + 1024 bytes for a side of 16, because the mask is
    // never read.
    if (width != entry.width || height != entry.height ||
        in.size() < 40 + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        throw std::runtime_error("the icon's " + std::to_string(entry.width) + "-pixel bitmap says it is " +
                                 std::to_string(width) + "x" + std::to_string(height) + " in " +
                                 std::to_string(in.size()) + " bytes");
    tools::Image picture{.width = width, .height = height, .pixels = {}};
    picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Stored row 0 is the bottom one and lands in row height - 1.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels[static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)] =
                get32(in, 40 + 4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(x))) &
                0xffffff;
    return picture;
}

} // namespace harness

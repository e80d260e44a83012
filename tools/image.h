#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// A picture read back from the X server or a browser, 0xRRGGBB per pixel, row 0 at the top.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool operator==(const Image &other) const = default;

    // The smallest box holding every pixel that is not black, in pixel columns and rows
    // (inclusive), or nullopt for an all-black image.
    struct Box {
        int left, right, top, bottom;
    };
    std::optional<Box> lit_box() const;
    void write_png(const std::string &path) const;
    // the picture as a PNG file's bytes
    std::string png() const;
    // the picture a PNG file's bytes hold, its alpha dropped; throws, saying why, if it cannot
    static Image from_png(const std::string &data);
};

inline constexpr std::uint32_t black = 0x000000, white = 0xffffff;

} // namespace tools

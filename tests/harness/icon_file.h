#pragma once

#include "image.h"

#include <string>
#include <vector>

namespace harness {

// Windows' icon files (.ico), as the Windows program's resources carry its icon: a directory of
// pictures of several sizes, each stored as a PNG file or as a bitmap of blue, green, red and
// alpha with its mask, which every Windows and Wine reads.

struct IconEntry {
    int width = 0, height = 0;
    std::string data; // the picture's bytes as the file stores them
};

// An icon file of these square pictures, opaque: those of 256 pixels and more as PNG, as
// Windows keeps its own, the smaller ones as bitmaps.
std::string icon_file(const std::vector<tools::Image> &pictures);
// the pictures an icon file holds, as stored; throws, saying why, where it is not one
std::vector<IconEntry> icon_entries(const std::string &file);
// the picture an entry holds, its alpha dropped; throws, saying why, where it cannot be read
tools::Image icon_picture(const IconEntry &entry);

} // namespace harness

// Opens a page in headless Chromium from a file server of its own on 127.0.0.1, waits until the
// picture in its canvas no longer changes, and writes that picture to a PNG file. scripts/run
// web uses it to show the page where there is no display.
//
//   page_picture FOLDER PAGE OUTPUT.png      e.g. page_picture build/web index.html teapot.png
//
// Ends with status 0 when the picture is written; otherwise says what went wrong, with what the
// page or the browser said, and ends with status 1.

#include "engines.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

using namespace tools;

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: page_picture FOLDER PAGE OUTPUT.png\n");
        return 2;
    }
    try {
        const auto page = open_page(Engine::chromium, std::filesystem::absolute(argv[1]).lexically_normal().string(),
                                    {.page = argv[2]});
        page->settled_picture("canvas").write_png(argv[3]);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "page_picture: %s\n", e.what());
        return 1;
    }
}

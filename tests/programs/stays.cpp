// Starts what the suite's cases start, through the harness, and stays until it is stopped: the
// shared X server with its openbox desktop, mutter's and kwin's desktops with their session
// buses and Xwayland, a page open in each browser engine, and, given a Wine prefix and a
// Windows program, the program under Wine. Once all of it runs, writes to READY its house
// (tools/house.h), then a line for each of them, then "ready". What is not installed here, it
// leaves out, naming it in READY as "missing: WHAT".
//
//   stays READY [WINE_PREFIX PROGRAM.exe]

#include "desktop.h"
#include "engines.h"
#include "house.h"
#include "window_tree.h"
#include "wine.h"
#include "xclient.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

using namespace harness;
using namespace tools;

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 4) {
        std::cerr << "usage: stays READY [WINE_PREFIX PROGRAM.exe]\n";
        return 2;
    }
    try {
        std::string said = house() + "\n";
        shared_desktop(Desktop::Kind::openbox);
        said += "openbox\n";
        for (const auto kind : {Desktop::Kind::mutter, Desktop::Kind::kwin}) {
            if (const auto missing = missing_program(kind)) {
                said += "missing: " + *missing + "\n";
                continue;
            }
            shared_desktop(kind);
            said += std::string(name(kind)) + "\n";
        }
        const TempDir site;
        write_file(site.path("index.html"), "<!DOCTYPE html><title>stays</title><link rel=\"icon\" href=\"data:,\">"
                                            "<p>A page that stays open.");
        std::vector<std::unique_ptr<OpenPage>> pages;
        for (const Engine engine : engines()) {
            if (const std::string missing = missing_for(engine); !missing.empty()) {
                said += "missing: " + missing + "\n";
                continue;
            }
            // what the page's console says is no failure of this program's
            pages.push_back(open_page(engine, site.path(""), {.console_errors_end_waits = false}));
            pages.back()->wait_for("document.readyState === 'complete'");
            said += engine_name(engine) + "\n";
        }
        std::unique_ptr<Process> wine;
        if (argc == 4) {
            if (!find_on_path("wine")) {
                said += "missing: wine\n";
            } else {
                wine = std::make_unique<Process>(under_wine(argv[3], argv[2], shared_desktop().display()));
                XClient x(shared_desktop().display());
                if (!wine->wait_until("its window", [&] { return find(x, "A basic glut example") != 0; }))
                    throw std::runtime_error(wine->report("the program under Wine showed no window"));
                said += "wine\n";
            }
        }
        write_file(argv[1], said + "ready\n");
        for (;;)
            pause();
    } catch (const std::exception &e) {
        // the failure's first line again at the end, where a report that keeps only the end of
        // a long account still shows it
        const std::string what = e.what();
        std::cerr << "stays: " << what << "\nstays: that is, " << what.substr(0, what.find('\n')) << "\n";
        return 1;
    }
}

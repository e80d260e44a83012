// Chromium, through the DevTools protocol over a pair of pipes (browser.h).

#include "engine_drivers.h"

#include <cmath>
#include <optional>

namespace tools::drivers {

namespace {

class ChromiumPage : public OpenPage {
public:
    ChromiumPage(const std::string &folder, const PageOptions &options)
        : OpenPage(options.console_errors_end_waits), browser_(browser_options(options))
    {
        if (!options.from_file)
            server_ = serve(folder, options);
        tab_.emplace(
            browser_,
            options.from_file ? "file://" + folder + "/index.html" : server_->url("index.html" + options.query),
            Tab::Options{.network = options.slow_network ? std::optional(Tab::Options::Network{}) : std::nullopt,
                         .before_scripts = options.before_scripts,
                         .phone = options.phone,
                         .javascript = options.javascript});
    }
    Json evaluate(const std::string &expression) override { return tab_->evaluate(expression); }
    Image picture(const std::string &selector) override { return tab_->picture(selector); }
    void drag(double from_x, double from_y, double to_x, double to_y) override
    {
        tab_->drag(from_x, from_y, to_x, to_y);
    }
    void touch_drag(double from_x, double from_y, double to_x, double to_y) override
    {
        tab_->touch_drag(from_x, from_y, to_x, to_y);
    }
    std::vector<std::string> console() override { return tab_->console(); }
    std::string browser_version() override { return browser_.call("Browser.getVersion")["product"].get<std::string>(); }
    void change_density(double density) override { tab_->change_density(density); }
    std::int64_t fetched_bytes() override { return tab_->fetched_bytes(); }

    std::vector<std::string> requested() override
    {
        return server_ ? server_->requested() : std::vector<std::string>{};
    }

protected:
    Process &browser() override { return browser_; }
    bool navigated_away(const std::exception &failure) const override { return Browser::navigated_away(failure); }

private:
    static Browser::Options browser_options(const PageOptions &options)
    {
        Browser::Options made{.console_errors_end_waits = options.console_errors_end_waits};
        if (options.density != 1)
            made.switches.push_back("--force-device-scale-factor=" + std::to_string(std::lround(options.density)));
        if (!options.webgl)
            made.switches.push_back("--disable-webgl");
        return made;
    }

    std::unique_ptr<WebServer> server_;
    Browser browser_;
    std::optional<Tab> tab_;
};

} // namespace

std::unique_ptr<OpenPage> open_chromium_page(const std::string &folder, const PageOptions &options)
{
    return std::make_unique<ChromiumPage>(folder, options);
}

} // namespace tools::drivers

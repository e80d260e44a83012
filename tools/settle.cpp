/*
 * Takes look after look inside the process's wait, keeping the last one to compare with the next.
 */
#include "settle.h"

namespace tools {

std::optional<Image> settled_picture(Process &process, const std::string &what,
                                     const std::function<std::optional<Image>()> &look, std::chrono::milliseconds bound,
                                     Settled settled)
{
    std::optional<Image> last, now;
    const bool came = process.wait_until(
        what,
        [&] {
            now = look();
            // A look that finds nothing matches nothing, so two pictures must follow it before one
            // is taken.
            const bool same = now && last && *now == *last && (settled == Settled::whole_frames || now->lit_box());
            last = now;
            return same;
        },
        bound);
    return came ? now : std::nullopt;
}

} // namespace tools

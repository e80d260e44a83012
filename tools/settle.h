#pragma once

#include "image.h"
#include "process.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tools {

// Nothing tells when a program has drawn: its picture is taken once two looks in a row see the
// same one and something in it is lit (`once_lit`), or, where each look is known to be of a
// whole frame, as soon as two are the same (`whole_frames`). Waits for that in `process`'s wait,
// which fails at once should the process end; `look` gives the picture now, or nullopt while
// there is none to see. Returns the picture, or nullopt if none settled within `bound`.
enum class Settled { once_lit, whole_frames };
std::optional<Image> settled_picture(Process &process, const std::string &what,
                                     const std::function<std::optional<Image>()> &look,
                                     std::chrono::milliseconds bound = patience, Settled settled = Settled::once_lit);

} // namespace tools

#pragma once

// What readline makes of keys: bash's `read -e` on a pseudo-terminal of its
// own, with readline's default bindings (no inputrc; only
// revert-all-at-newline on), a UTF-8 locale and `iutf8`, earlier lines in
// its history. Each line is typed once readline shows its prompt, as a
// person types.

#include <optional>
#include <string>
#include <vector>

namespace harness {

// Whether a bash to ask is there; when not, the reason.
std::optional<std::string> readline_missing();

// The lines readline hands over for `typed` (each the keys of one line, its
// Enter included), after `history` was entered in that order. Every line
// handed over that is not empty joins the history, as a shell's lines do.
// Empty when readline did not hand over as many lines in time.
std::optional<std::vector<std::string>> readline_lines(const std::vector<std::string>& history,
                                                       const std::vector<std::string>& typed);

}  // namespace harness

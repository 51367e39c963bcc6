// The room of the one standard console, whichever platform family makes it.

#include "console.hpp"

alignas(std::max_align_t) std::array<std::byte, standard_console::room> standard_console::room_;

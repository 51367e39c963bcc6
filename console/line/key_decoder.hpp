#pragma once

// Where one key press ends in the bytes a terminal sends, with no terminal
// and no clock: the caller says whether more bytes may still come.

#include <cstddef>
#include <span>

// The length of the key press that starts `bytes`; 0 when `bytes` is empty,
// or when it is the start of a longer key and `more_may_come`.
//
// One key press is: a CSI or SS3 sequence (ESC [ or ESC O, parameter bytes,
// intermediate bytes, one final byte; the Linux console's ESC [ [ and one
// byte); a legacy mouse report (ESC [ M and three bytes); a terminal's
// report in a control string (ESC and ], P, _, ^ or X, up to BEL or ESC \),
// which an earlier program may have asked for; Escape before any one key
// (Alt with that key); a UTF-8 character whole; or any other single byte.
// Escape pressed twice is two keys unless the second begins a sequence, since
// a terminal sends Alt+Escape the same. A report cut short is ended by the
// caller's wait for more, like any other key.
std::size_t key_length(std::span<const unsigned char> bytes, bool more_may_come);

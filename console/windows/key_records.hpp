#pragma once

// Windows only: turns the console's input records into the keys read_key
// returns, apart from any live console so that it can be tested with records
// made up on the spot.

#include <windows.h>

class key_record_reader {
  public:
    // What take returns for a record that completes no key.
    static constexpr int no_key = -2;

    // A key is a key press that gives a character, or one of the keys a
    // terminal sends as an escape sequence (arrows, function keys and the
    // like), which reads as Escape as it does there; so does Alt with any
    // key, and the digits of an Alt code that gave no character once Alt
    // was let go (Wine's Alt with an arrow). Characters beyond ASCII
    // read as the first byte of their UTF-8 form, so that none can pass for
    // an ASCII letter. Releases, modifiers alone, lock keys and events other
    // than keys complete nothing.
    int take(const INPUT_RECORD& record);

  private:
    int character(wchar_t unit);

    // The first half of a character beyond 16 bits, waiting for its second.
    wchar_t high_surrogate_ = 0;
    // Alt is held down over the digits of a code typed on the numeric pad.
    bool alt_code_digits_ = false;
};

#pragma once

// A terminal screen fed with bytes, as libvterm draws them: what a person
// would see.

#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

class screen {
  public:
    static constexpr int rows = 24;
    static constexpr int columns = 80;

    screen();
    ~screen();
    screen(const screen&) = delete;
    screen& operator=(const screen&) = delete;

    void feed(std::string_view bytes);

    // Row by row, blanks at the ends of rows dropped, then the cursor.
    std::string text() const;

  private:
    VTerm* terminal_;
    VTermScreen* screen_;
};

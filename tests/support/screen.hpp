#pragma once

// A terminal screen fed with bytes, as libvterm draws them: what a person
// would see.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

class screen {
  public:
    static constexpr int rows = 24;
    static constexpr int columns = 80;

    screen() : screen(rows, columns) {}
    screen(int height, int width);
    ~screen();
    screen(const screen&) = delete;
    screen& operator=(const screen&) = delete;

    void feed(std::string_view bytes);

    // Row by row, blanks at the ends of rows dropped, then the cursor.
    std::string text() const;

    // The rows as UTF-8, a wide character once, marks with their base;
    // blanks at the ends of rows dropped, and rows after the last with text.
    std::vector<std::string> shown_rows() const;
    // Where the cursor is: {row, column}.
    std::pair<int, int> cursor() const;

  private:
    int height_;
    int width_;
    VTerm* terminal_;
    VTermScreen* screen_;
};

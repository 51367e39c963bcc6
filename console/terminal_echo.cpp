/*
 * Turns a typed byte into its echo text, and tracks waiting input as counted runs, echoed or not.
 * Each reported total is compared with the sum of the runs: growth extends the tail, shrinkage
 * trims the front, as reads do.
 */
#include "terminal_echo.hpp"

std::string_view echo_form(unsigned char byte, const echo_rules& rules,
                           std::array<char, 2>& space) {
    if (!rules.echo) {
        return {};
    }
    if (byte == '\n' || (byte == '\r' && rules.return_as_newline)) {
        return "\n";
    }
    const bool control = byte < 0x20 || byte == 0x7f;
    if (!control || byte == '\t') {
        space[0] = static_cast<char>(byte);
        return {space.data(), 1};
    }
    if (!rules.control_as_caret) {
        return {};
    }
    space[0] = '^';
    // Flipping bit 6 gives the visible character: 0x03 becomes 'C' and 0x7f becomes '?'.
    space[1] = static_cast<char>(byte ^ 0x40);
    return {space.data(), 2};
}

std::size_t waiting_bytes::known() const {
    std::size_t total = 0;
    for (std::size_t i = 0; i < size_; ++i) {
        total += runs_[i].count;
    }
    return total;
}

void waiting_bytes::now_waiting(std::size_t count, bool echoed) {
    const std::size_t before = known();
    if (count < before) {
        drop_front(before - count);  // someone else read or flushed them
        return;
    }
    // With 3 echoed bytes known, a total of 5 not echoed adds a run of 2.
    const std::size_t added = count - before;
    if (added == 0) {
        return;
    }
    if (size_ > 0 && (runs_[size_ - 1].echoed == echoed || size_ == runs_.size())) {
        runs_[size_ - 1].count += added;
        return;
    }
    runs_[size_++] = {added, echoed};
}

bool waiting_bytes::take(std::size_t count) {
    // Asked before dropping, which may remove the run that answers.
    const bool unechoed = next_unechoed();
    drop_front(count);
    return unechoed;
}

void waiting_bytes::drop_front(std::size_t count) {
    while (count > 0 && size_ > 0) {
        const std::size_t from_first = count < runs_[0].count ? count : runs_[0].count;
        runs_[0].count -= from_first;
        count -= from_first;
        // An emptied run goes at once, so next_unechoed() never answers from a run without bytes.
        if (runs_[0].count == 0) {
            for (std::size_t i = 1; i < size_; ++i) {
                runs_[i - 1] = runs_[i];
            }
            --size_;
        }
    }
}

#pragma once

// A console inside the test process, played from a session's steps: each key
// and line comes when the dialogue reads one, and only once everything the
// steps show before it has been written, so every prompt is checked to come
// before its wait. No terminal, no pipe, no clock.

#include <cstddef>
#include <string>
#include <string_view>

#include "console.hpp"
#include "scenario.hpp"
#include "screen_texts.hpp"
#include "word_reader.hpp"

class scripted_console final : public console {
  public:
    // `end_status` is what the console gives once the steps are played out.
    explicit scripted_console(scenario::steps steps, int end_status = 0)
        : steps_(std::move(steps)), end_status_(end_status) {}

    void write_text(std::string_view text) override { written_ += text; }
    void clear_screen() override { written_ += screen_texts::clear_screen; }

    int read_key() override {
        const scenario::step* next = next_input();
        if (next == nullptr || next->what != scenario::step::act::press) {
            fail(next == nullptr ? "" : "a key read where the steps type a line");
            return end_of_input;
        }
        ++at_;
        const auto first = static_cast<unsigned char>(next->text[0]);
        return first == '\n' ? '\r' : first;
    }

    bool skip_input_char() override { return skip_one(lines_); }
    word_reading read_word(word_buffer& word) override { return read_word_from(lines_, word); }
    int end_status() override { return end_status_; }

    // What the dialogue wrote, and what the steps show.
    const std::string& written() const { return written_; }
    std::string shown() const {
        std::string all;
        for (const scenario::step& s : steps_) {
            if (s.what == scenario::step::act::shows) {
                all += s.text;
            }
        }
        return all;
    }
    // Every key and line was taken; what is left only shows.
    bool all_played() const {
        for (std::size_t i = at_; i < steps_.size(); ++i) {
            if (steps_[i].what != scenario::step::act::shows) {
                return false;
            }
        }
        return true;
    }
    // The first way the dialogue left the steps, or empty.
    const std::string& failure() const { return failure_; }

  private:
    // The next key or line the steps give, once all they show before it is
    // written; null when the steps are played out.
    const scenario::step* next_input() {
        std::string expected;
        for (std::size_t i = 0; i < at_; ++i) {
            if (steps_[i].what == scenario::step::act::shows) {
                expected += steps_[i].text;
            }
        }
        while (at_ < steps_.size() && steps_[at_].what == scenario::step::act::shows) {
            expected += steps_[at_++].text;
        }
        if (written_ != expected) {
            fail("waited for input after \"" + screen_texts::visible(written_) +
                 "\"\n    expected \"" + screen_texts::visible(expected) + "\"");
        }
        return at_ < steps_.size() ? &steps_[at_] : nullptr;
    }

    void fail(const std::string& message) {
        if (failure_.empty()) {
            failure_ = message;
        }
    }

    // Lines as a terminal hands them over: whole, when a line read needs one.
    struct line_input {
        scripted_console& owner;
        std::string held{};
        std::size_t next = 0;

        int peek_byte() {
            while (next == held.size()) {
                // Typed without its end, a line is the last of the input.
                if (!held.empty() && held.back() != '\n') {
                    return end_of_input;
                }
                const scenario::step* step = owner.next_input();
                if (step == nullptr || step->what == scenario::step::act::press) {
                    if (step != nullptr) {
                        owner.fail("a line read where the steps press a key");
                    }
                    return end_of_input;
                }
                held += step->text + (step->what == scenario::step::act::enter ? "\n" : "");
                ++owner.at_;
            }
            return static_cast<unsigned char>(held[next]);
        }
        void take_byte() { ++next; }
    };

    scenario::steps steps_;
    int end_status_;
    std::size_t at_ = 0;
    std::string written_;
    std::string failure_;
    line_input lines_{*this};
};

// The built program under bad input and failing surroundings: random bytes
// through pipes, a terminal that hangs up, a reader that goes away.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/dialogue_scenarios.hpp"
#include "support/pipe_runner.hpp"
#include "support/posix_calls.hpp"
#include "support/screen_texts.hpp"
#include "support/table_rows.hpp"
#include "support/terminal_session.hpp"

namespace {

using namespace screen_texts;
using dialogue_scenarios::choosing;
using dialogue_scenarios::greeting;
using harness::clock_type;
using harness::exited_with;
using harness::killed_by;
using harness::ready_before;
using harness::terminal_session;
using scenario::play;
using scenario::shows;
using scenario::steps;
using table_rows::PrintTo;
using table_rows::row_name;

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 0xf];
    }
    return out;
}

// ---- The dialogue as a language of the program's texts ----

// Where the dialogue stands between two writes.
enum class at {
    start,
    title_key,
    first_menu,
    menu_key,
    invalid_key,
    operands,
    left_word,
    right_word,
    outcome,
    go_on_key,
    last_key,
    ended,
};

struct transition {
    std::string text;  // empty: the outcome of a calculation
    at next;
};

// What the program may write next, as a whole. A read that meets the end of
// input writes one line feed and ends the run.
std::vector<transition> transitions_from(at where) {
    const transition stop{"\n", at::ended};
    switch (where) {
        case at::start:
            return {{title_box, at::title_key}};
        case at::title_key:
            return {stop, {check_screen, at::first_menu}};
        case at::first_menu:
            return {stop, {menu, at::menu_key}};
        case at::menu_key: {
            std::vector<transition> choices{stop, {invalid_choice, at::invalid_key}};
            for (const std::string_view operation : operations) {
                choices.push_back({picked(operation), at::operands});
            }
            return choices;
        }
        case at::invalid_key:
            return {stop, {menu, at::menu_key}};
        case at::operands:
            return {{operand_prompt, at::left_word}};
        case at::left_word:
            return {stop, {right_prompt, at::right_word}};
        case at::right_word:
            return {stop, {"", at::outcome}};
        case at::outcome:
            return {{go_on_question, at::go_on_key}};
        case at::go_on_key:
            return {stop, {menu, at::menu_key}, {farewell, at::last_key}};
        case at::last_key:
            return {stop};
        case at::ended:
            return {};
    }
    return {};
}

bool run_may_end(at where) {
    return where == at::ended || where == at::last_key;
}

// A field as the program writes it: optional minus, digits without leading
// zeros, no "-0", within 32 bits.
std::optional<std::int32_t> take_field(std::string_view& rest) {
    std::size_t end = rest.starts_with('-') ? 1 : 0;
    const std::size_t first_digit = end;
    while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') {
        ++end;
    }
    const std::string_view digits = rest.substr(first_digit, end - first_digit);
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0') ||
        (digits == "0" && first_digit == 1)) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto parsed = std::from_chars(rest.data(), rest.data() + end, value);
    if (parsed.ec != std::errc{} || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    rest.remove_prefix(end);
    return static_cast<std::int32_t>(value);
}

bool in_lowest_terms(std::int32_t numerator, std::int32_t denominator) {
    if (numerator == 0) {
        return denominator == 1;
    }
    if (denominator == 0) {
        return true;  // refused by reduction, shown as it stands
    }
    return std::gcd(std::int64_t{numerator}, std::int64_t{denominator}) == 1;
}

// The single-precision number nearest to numerator/denominator, a tie going
// to the even significand, found with integers alone rather than by any
// floating-point division: long division in 64 bits, which every machine has.
float nearest_float(std::int32_t numerator, std::int32_t denominator) {
    const auto magnitude = [](std::int32_t v) {
        return static_cast<std::uint64_t>(v < 0 ? -std::int64_t{v} : std::int64_t{v});
    };
    const std::uint64_t n = magnitude(numerator);
    const std::uint64_t d = magnitude(denominator);
    if (n == 0) {
        return 0.0f;
    }
    // n/d = (significand + remainder/divisor) * 2^exponent, the significand
    // of 24 bits. Neither operand exceeds 2^31, so the divisor, shifted by at
    // most 8, and twice the remainder fit in 64 bits.
    constexpr std::uint64_t low = std::uint64_t{1} << 23;
    int exponent = 0;
    std::uint64_t divisor = d;
    std::uint64_t significand = n / divisor;
    std::uint64_t remainder = n % divisor;
    while (significand >= 2 * low) {
        divisor = d << ++exponent;
        significand = n / divisor;
        remainder = n % divisor;
    }
    // One more bit of the quotient at a time.
    while (significand < low) {
        --exponent;
        remainder *= 2;
        significand *= 2;
        if (remainder >= divisor) {
            remainder -= divisor;
            ++significand;
        }
    }
    if (2 * remainder > divisor || (2 * remainder == divisor && significand % 2 == 1)) {
        ++significand;
    }
    const float value = std::ldexp(static_cast<float>(significand), exponent);
    return (numerator < 0) != (denominator < 0) ? -value : value;
}

// The value rounded once to single precision, in six significant digits.
std::string decimal_of(std::int32_t numerator, std::int32_t denominator) {
    const float infinity = std::numeric_limits<float>::infinity();
    const float value = denominator == 0 ? (numerator < 0 ? -infinity : infinity)
                                         : nearest_float(numerator, denominator);
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// Length of the outcome of a calculation at the start of `rest`, or 0: the
// out-of-range message, or a fraction in lowest terms followed by exactly its
// decimal value.
std::size_t outcome_length(std::string_view rest) {
    if (rest.starts_with(out_of_range)) {
        return out_of_range.size();
    }
    const std::size_t size = rest.size();
    if (!rest.starts_with(result_line)) {
        return 0;
    }
    rest.remove_prefix(result_line.size());
    const auto numerator = take_field(rest);
    if (!numerator || !rest.starts_with('/')) {
        return 0;
    }
    rest.remove_prefix(1);
    const auto denominator = take_field(rest);
    if (!denominator || !in_lowest_terms(*numerator, *denominator) ||
        !rest.starts_with(decimal_line)) {
        return 0;
    }
    rest.remove_prefix(decimal_line.size());
    if (!rest.starts_with(decimal_of(*numerator, *denominator))) {
        return 0;
    }
    return size - rest.size() + decimal_of(*numerator, *denominator).size();
}

// Whether the output splits completely into the program's texts, in an order
// the dialogue can produce. On failure it shows the furthest point that could
// be explained.
::testing::AssertionResult is_a_dialogue(std::string_view output) {
    std::set<std::pair<std::size_t, at>> seen;
    std::vector<std::pair<std::size_t, at>> pending{{0, at::start}};
    std::size_t furthest = 0;
    bool complete = false;
    while (!pending.empty() && !complete) {
        const auto [position, where] = pending.back();
        pending.pop_back();
        if (!seen.insert({position, where}).second) {
            continue;
        }
        furthest = std::max(furthest, position);
        const std::string_view rest = output.substr(position);
        if (rest.empty() && run_may_end(where)) {
            complete = true;
        }
        for (const transition& next : transitions_from(where)) {
            std::size_t length = next.text.size();
            if (next.text.empty()) {
                length = outcome_length(rest);
            } else if (!rest.starts_with(next.text)) {
                length = 0;
            }
            if (length > 0) {
                pending.push_back({position + length, next.next});
            }
        }
    }
    if (complete) {
        return ::testing::AssertionSuccess();
    }
    const std::size_t from = furthest > 60 ? furthest - 60 : 0;
    return ::testing::AssertionFailure()
           << "the output is not the dialogue's texts (" << output.size()
           << " bytes); it goes wrong after byte " << furthest << ":\n  \""
           << visible(output.substr(from, furthest - from)) << "\" >>> \""
           << visible(output.substr(furthest, 120)) << "\"";
}

// ---- Random input ----

// Only raw engine numbers: the library's distributions differ between
// implementations, and a failing case must replay the same anywhere.
class random_source {
  public:
    explicit random_source(std::uint64_t seed) : engine_(seed) {}
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }
    bool one_in(std::size_t n) { return below(n) == 0; }
    char byte() { return static_cast<char>(below(256)); }
    char one_of(std::string_view chars) { return chars[below(chars.size())]; }
    std::string repeat(std::size_t count, std::string_view chars) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) {
            out += one_of(chars);
        }
        return out;
    }

  private:
    std::mt19937_64 engine_;
};

constexpr std::string_view digits = "0123456789";
constexpr std::string_view fraction_chars = "aAmMdDsSyYn0123456789/-+ \n";

std::string any_bytes(random_source& r) {
    const std::size_t length = r.one_in(8) ? r.below(3) : r.below(3000);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out += r.byte();
    }
    return out;
}

std::string random_fraction_text(random_source& r) {
    return r.repeat(r.below(1500), fraction_chars);
}

// Mostly well-formed, with small numbers often enough for exact results and
// up to eleven digits for numbers beyond 32 bits.
std::string fraction_word(random_source& r) {
    const auto number = [&r] {
        std::string n = r.one_in(4) ? std::string(1, r.one_of("-+")) : "";
        return n + r.repeat(r.one_in(4) ? r.below(12) : 1 + r.below(3), digits);
    };
    switch (r.below(8)) {
        case 0:
            return number();  // no slash
        case 1:
            return r.repeat(1 + r.below(6), "/x.-" + std::string(digits));
        case 2:
            return number() + r.repeat(1 + r.below(3), "/") + number() + "/" + number();
        default:
            return number() + "/" + number();
    }
}

std::string separator(random_source& r) {
    return r.repeat(1 + (r.one_in(4) ? r.below(4) : 0), " \t\n");
}

// Sessions that mostly get through the menu to a result, and go on.
std::string session(random_source& r) {
    std::string out;
    if (!r.one_in(10)) {
        out += "k\nk\n";
    }
    const std::size_t calculations = 1 + r.below(20);
    for (std::size_t i = 0; i < calculations; ++i) {
        if (r.one_in(6)) {
            out += r.one_of("xkYn7/");
            out += "\nk\n";  // refused; a key and a line to go on
        }
        out += r.one_of("aAmMdDsS");
        // The character after the menu key is skipped; the left operand may
        // follow it on the same line.
        out += r.one_in(5) ? r.one_of(" x\t") : '\n';
        out += fraction_word(r) + separator(r) + fraction_word(r) + "\n";
        out += r.one_in(15) ? r.one_of("nN q") : r.one_of("yY");
        out += "\n";
    }
    return out + "k\n";
}

// A line of thousands of characters, alone or as an operand, a key or white
// space inside a session.
std::string long_line(random_source& r) {
    const std::size_t length = 1000 + r.below(7000);
    std::string line;
    switch (r.below(4)) {
        case 0:
            for (std::size_t i = 0; i < length; ++i) {
                const char c = r.byte();
                line += c == '\n' ? ' ' : c;
            }
            return line;
        case 1:
            line = r.repeat(length, digits);
            break;
        case 2:
            line = r.repeat(length, " \t");
            break;
        default:
            line = r.repeat(length, "aAmMdDsSyYn0123456789/-+ ");
            break;
    }
    std::string s = session(r);
    const std::size_t at_line = s.empty() ? 0 : r.below(s.size());
    return s.insert(at_line, line);
}

// Ends the input anywhere, or takes away its last line feed.
std::string cut_somewhere(random_source& r, std::string input) {
    if (r.one_in(3)) {
        input.resize(r.below(input.size() + 1));
    } else if (r.one_in(3)) {
        while (!input.empty() && input.back() == '\n') {
            input.pop_back();
        }
    }
    return input;
}

struct input_family {
    const char* name;
    std::string (*make)(random_source&);
    int runs;
    int least_results;  // proves the family reaches the arithmetic at all
};

class RandomInputThroughPipes : public ::testing::TestWithParam<input_family> {};

// No hang, no crash, exit status 0, nothing on standard error, and standard
// output holds nothing but the dialogue's own texts, results and messages.
TEST_P(RandomInputThroughPipes, EndsWithZeroAndWritesOnlyTheDialogue) {
    constexpr std::uint64_t base_seed = 0x6672616374696f6e;
    const input_family& family = GetParam();
    int results = 0;
    for (int run_index = 0; run_index < family.runs; ++run_index) {
        const std::uint64_t seed = base_seed + static_cast<std::uint64_t>(run_index);
        random_source r(seed);
        const std::string input = cut_somewhere(r, family.make(r));
        const harness::pipe_run run = harness::run_with_input(FRACTIONS_PROGRAM, input);
        ::testing::AssertionResult sound = exited_with(run.status, 0);
        if (run.endless_output) {
            sound = ::testing::AssertionFailure() << "the program writes without end";
        } else if (sound && !run.errors.empty()) {
            sound = ::testing::AssertionFailure() << "it writes to standard error";
        } else if (sound) {
            sound = is_a_dialogue(run.output);
        }
        if (!sound) {
            ADD_FAILURE() << family.name << " run " << run_index << ", seed " << seed << ": "
                          << sound.message() << "\nstandard error: \"" << visible(run.errors)
                          << "\"\ninput (" << input.size() << " bytes, hex): " << hex(input);
            return;  // one clear failure rather than a cascade of time-outs
        }
        for (std::size_t found = run.output.find(result_line); found != std::string::npos;
             found = run.output.find(result_line, found + 1)) {
            ++results;
        }
    }
    EXPECT_GE(results, family.least_results);
}

INSTANTIATE_TEST_SUITE_P(Families, RandomInputThroughPipes,
                         ::testing::Values(input_family{"AnyBytes", any_bytes, 60, 0},
                                           input_family{"FractionText", random_fraction_text, 50,
                                                        20},
                                           input_family{"Sessions", session, 60, 175},
                                           input_family{"LongLines", long_line, 30, 60}),
                         row_name{});

// ---- A terminal that hangs up ----

struct hang_up_case {
    const char* name;
    bool during_key_wait;
    bool sighup_ignored;  // as under nohup
};

class HangUpThroughTerminal : public ::testing::TestWithParam<hang_up_case> {};

TEST_P(HangUpThroughTerminal, ProgramEndsAtOnce) {
    const hang_up_case& c = GetParam();
    const auto ignore_sighup = [] { signal(SIGHUP, SIG_IGN); };
    harness::session_options options;
    options.prepare_child = c.sighup_ignored ? +ignore_sighup : nullptr;
    terminal_session s(FRACTIONS_PROGRAM, options);
    if (c.during_key_wait) {
        play(s, greeting + steps{shows(clear_screen + menu)});
        s.await_key();
    } else {
        play(s, greeting + choosing("a", "Addition"));
        s.type("1/2");  // half a line, never finished
        s.expect_raw("1/2");
    }
    s.hang_up();
    const std::optional<int> status = s.wait();
    if (c.sighup_ignored) {
        // Nothing can kill it then: it must see the end of input itself.
        EXPECT_TRUE(exited_with(status, 0));
    } else if (!killed_by(status, SIGHUP)) {
        EXPECT_TRUE(exited_with(status, 0)) << "nor killed by SIGHUP";
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, HangUpThroughTerminal,
                         ::testing::Values(hang_up_case{"KeyWait", true, false},
                                           hang_up_case{"LineWait", false, false},
                                           hang_up_case{"KeyWaitSighupIgnored", true, true},
                                           hang_up_case{"LineWaitSighupIgnored", false, true}),
                         row_name{});

// ---- Output that cannot be written at once ----

// Standard output a non-blocking socket with little room, read only late:
// every short or refused write is continued, and the reader gets the bytes a
// pipe gets.
TEST(OutputThatWaits, ANonBlockingSocketReadLateGetsWhatAPipeGets) {
    std::string script = "k\nk\n";
    for (int i = 0; i < 300; ++i) {
        script += "a\n1/2 1/3\ny\n";
    }
    script += "a\n1/2 1/3\nn\nk\n";
    const harness::pipe_run through_pipe = harness::run_with_input(FRACTIONS_PROGRAM, script);
    ASSERT_TRUE(exited_with(through_pipe.status, 0));

    int ends[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    harness::descriptor reader(ends[0]);
    harness::descriptor writer(ends[1]);
    ASSERT_TRUE(posix_calls::close_on_exec(ends[0]) && posix_calls::close_on_exec(ends[1]));
    const int little = 2048;
    setsockopt(writer.get(), SOL_SOCKET, SO_SNDBUF, &little, sizeof little);
    ASSERT_EQ(fcntl(writer.get(), F_SETFL, O_NONBLOCK), 0);
    harness::pipe_ends input;
    ASSERT_TRUE(input.open());
    ASSERT_EQ(write(input.write.get(), script.data(), script.size()),
              static_cast<ssize_t>(script.size()));
    input.write.reset();
    const harness::program_environment environment("xterm");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(input.read.get(), STDIN_FILENO);
        dup2(writer.get(), STDOUT_FILENO);
        harness::exec_program(FRACTIONS_PROGRAM, environment.get());
    }
    harness::child_process program(pid);
    writer.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string output;
    const auto deadline = clock_type::now() + harness::patience;
    while (ready_before(reader.get(), POLLIN, deadline)) {
        char buffer[4096];
        const ssize_t n = read(reader.get(), buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        output.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(exited_with(program.wait(), 0));
    EXPECT_EQ(output.size(), through_pipe.output.size());
    EXPECT_TRUE(output == through_pipe.output);
}

// A key wait after the output was lost ends the program at once, rather than
// waiting at a terminal for a key nobody can be asked for.
TEST(OutputThatWaits, AKeyWaitAfterTheOutputWasLostEndsAtOnce) {
    harness::session_options options;
    options.output_to_pipe = true;
    options.sigpipe_action = SIG_IGN;
    terminal_session s(FRACTIONS_PROGRAM, options);
    s.expect(title_box);
    s.close_output();
    s.press_key("t");  // the check screen cannot be written; its key is never awaited
    EXPECT_TRUE(exited_with(s.wait(), 0));
    EXPECT_TRUE(harness::mode_is(s.mode(), s.initial_mode()));
}

// So does an operand read: the right operand is never waited for.
TEST(OutputThatWaits, AnOperandReadAfterTheOutputWasLostEndsAtOnce) {
    harness::session_options options;
    options.output_to_pipe = true;
    options.sigpipe_action = SIG_IGN;
    terminal_session s(FRACTIONS_PROGRAM, options);
    s.expect(title_box);
    s.press_key("t");
    s.expect(check_screen);
    s.press_key("c");
    s.expect(menu);
    s.press_key("a");
    s.type("\r");
    s.expect(picked("Addition") + operand_prompt);
    s.close_output();
    s.type("1/2\r");  // the right prompt cannot be written
    EXPECT_TRUE(exited_with(s.wait(), 0));
    EXPECT_TRUE(harness::mode_is(s.mode(), s.initial_mode()));
}

// ---- A reader that goes away ----

struct early_quit_case {
    const char* name;
    void (*sigpipe_action)(int);
};

class ReaderQuitsEarly : public ::testing::TestWithParam<early_quit_case> {};

// Input never runs out here, so only the lost output can end the run.
TEST_P(ReaderQuitsEarly, ProgramEndsAtOnce) {
    harness::piped_program program(FRACTIONS_PROGRAM, GetParam().sigpipe_action);
    ASSERT_TRUE(program.started());
    const harness::sigpipe_ignored quiet;
    const auto deadline = clock_type::now() + harness::patience;

    ASSERT_TRUE(ready_before(program.output().get(), POLLIN, deadline)) << "no output";
    char first[16];
    const ssize_t n = read(program.output().get(), first, sizeof first);
    ASSERT_GT(n, 0) << "no output";
    const std::string_view shown(first, static_cast<std::size_t>(n));
    EXPECT_EQ(visible(shown), visible(title_box.substr(0, shown.size())));
    program.output().reset();

    std::string script;
    while (script.size() < 4096) {
        script += "k\nk\na\n1/2 1/3\ny\n";
    }
    std::size_t offset = 0;
    for (;;) {
        ASSERT_TRUE(ready_before(program.input().get(), POLLOUT, deadline))
            << "the program goes on without anyone reading its output";
        const ssize_t written =
            write(program.input().get(), script.data() + offset, script.size() - offset);
        if (written > 0) {
            offset = (offset + static_cast<std::size_t>(written)) % script.size();
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        ASSERT_EQ(errno, EPIPE);  // the program has gone
        break;
    }
    const std::optional<int> status = program.wait();
    if (GetParam().sigpipe_action == SIG_IGN) {
        EXPECT_TRUE(exited_with(status, 0));
    } else {
        EXPECT_TRUE(killed_by(status, SIGPIPE));
    }
}

INSTANTIATE_TEST_SUITE_P(Sigpipe, ReaderQuitsEarly,
                         ::testing::Values(early_quit_case{"Default", SIG_DFL},
                                           early_quit_case{"Ignored", SIG_IGN}),
                         row_name{});

}  // namespace

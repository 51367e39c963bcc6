// Writes the terminal tests' sessions and screen texts as JSON, for the
// browser tests to play the same sessions in the web page.
//   scenario_export OUTPUT.json

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue_scenario_data.hpp"

namespace {

using namespace dialogue_scenarios;

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xc3 is negative and would pass the test for
        // below 0x20; unsigned it is 195.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;  // UTF-8 as it is
        }
    }
    return out + "\"";
}

std::string json(const steps& list) {
    // Indexed by the numeric value of a step's kind, so the order must match that enumeration, and
    // a new kind needs its word here.
    static const char* const acts[] = {"shows", "press", "enter", "type"};
    std::string out = "[";
    for (const scenario::step& next : list) {
        // The opening bracket alone makes size 1, so anything longer means an element stands
        // before this one and needs a comma.
        out += (out.size() > 1 ? "," : "");
        out += "\n  {\"act\": \"" + std::string(acts[static_cast<int>(next.what)]) +
               "\", \"text\": " + json_string(next.text) + "}";
    }
    return out + "]";
}

struct field {
    std::string name;
    // Goes into the output unescaped, so plain text must pass through json_string first.
    std::string value;  // JSON already
};

std::string object(const std::vector<field>& fields) {
    std::string out = "{";
    for (const field& f : fields) {
        out += (out.size() > 1 ? ",\n" : "\n") + json_string(f.name) + ": " + f.value;
    }
    return out + "\n}";
}

std::string named_steps(const std::string& name, const steps& list, std::vector<field> more = {}) {
    std::vector<field> fields{{"name", json_string(name)}, {"steps", json(list)}};
    fields.insert(fields.end(), more.begin(), more.end());
    return object(fields);
}

// Each call of write must return one finished JSON value as a std::string; no rows give "[]".
template <typename Rows, typename Write>
std::string array(const Rows& rows, Write write) {
    std::string out = "[";
    for (const auto& row : rows) {
        out += (out.size() > 1 ? ",\n" : "\n") + write(row);
    }
    return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scenario_export OUTPUT.json\n");
        return 2;
    }
    std::vector<field> texts;
    for (const auto& [name, text] : std::vector<std::pair<const char*, std::string>>{
             {"title_box", title_box},
             {"check_screen", check_screen},
             {"clear_screen", clear_screen},
             {"menu", menu},
             {"invalid_choice", invalid_choice},
             {"operand_prompt", operand_prompt},
             {"right_prompt", right_prompt},
             {"out_of_range", out_of_range},
             {"result_line", result_line},
             {"decimal_line", decimal_line},
             {"go_on_question", go_on_question},
             {"farewell", farewell},
         }) {
        texts.push_back({name, json_string(text)});
    }
    std::vector<field> choosing_each;
    std::vector<field> picked_each;
    for (const std::string_view operation : operations) {
        // Lowers the name's first letter to get the key, "Addition" giving "a"; the name must be
        // non-empty and start with an ASCII capital.
        const std::string key(1, static_cast<char>(operation[0] - 'A' + 'a'));
        choosing_each.push_back({std::string(operation), json(choosing(key, operation))});
        picked_each.push_back({std::string(operation), json_string(picked(operation))});
    }

    const std::string written = object({
        {"texts", object(texts)},
        {"greeting", json(greeting)},
        {"picked", object(picked_each)},
        {"choosing", object(choosing_each)},
        {"leaving", json(leaving)},
        {"wholeSession",
         array(whole_session(),
               [](const session_part& p) { return named_steps(p.name, p.played); })},
        {"endOfInput", array(end_of_input_cases(),
                             [](const end_of_input_case& c) {
                                 // Written without quotes, so the reader gets a JSON boolean and
                                 // not a string.
                                 return named_steps(
                                     c.name, c.before,
                                     {{"atLineRead", c.at_line_read ? "true" : "false"}});
                             })},
    });
    std::FILE* out = std::fopen(argv[1], "w");
    // Closing is checked too, since buffered text may reach the disk only then, and a full disk
    // would show up there.
    if (out == nullptr || std::fputs(written.c_str(), out) < 0 || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <thread>

#include "program_through_pipes.hpp"
#include "screen_texts.hpp"

namespace {

// Only a safety net against a hung run; no test measures time.
constexpr DWORD patience_ms = 20'000;

// Closes a handle on every way out of a run.
class handle {
  public:
    handle() = default;
    ~handle() { reset(); }
    handle(const handle&) = delete;
    handle& operator=(const handle&) = delete;
    HANDLE* out() { return &handle_; }
    HANDLE get() const { return handle_; }
    void reset() {
        if (handle_ != nullptr) {
            CloseHandle(handle_);
            handle_ = nullptr;
        }
    }

  private:
    HANDLE handle_ = nullptr;
};

}  // namespace

piped_run run_through_pipes(std::string_view input) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    handle program_in;
    handle to_program;
    handle from_program;
    handle program_out;
    handle errors_from_program;
    handle program_errors;
    if (CreatePipe(program_in.out(), to_program.out(), &inherited, 0) == 0 ||
        CreatePipe(from_program.out(), program_out.out(), &inherited, 0) == 0 ||
        CreatePipe(errors_from_program.out(), program_errors.out(), &inherited, 0) == 0) {
        ADD_FAILURE() << "CreatePipe failed";
        return {};
    }
    // The program must hold only its own ends, or its input never ends.
    SetHandleInformation(to_program.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(from_program.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errors_from_program.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = program_in.get();
    startup.hStdOutput = program_out.get();
    startup.hStdError = program_errors.get();
    char command_line[] = "\"" FRACTIONS_PROGRAM "\"";
    PROCESS_INFORMATION started{};
    if (CreateProcessA(nullptr, command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &started) == 0) {
        ADD_FAILURE() << "could not start " << FRACTIONS_PROGRAM << ": error " << GetLastError();
        return {};
    }
    handle process;
    *process.out() = started.hProcess;
    CloseHandle(started.hThread);
    program_in.reset();
    program_out.reset();
    program_errors.reset();

    piped_run run;
    // Read while the program runs, so that it never waits on a full pipe.
    const auto read_all = [](HANDLE from, std::string& into) {
        char buffer[512];
        DWORD count = 0;
        while (ReadFile(from, buffer, sizeof buffer, &count, nullptr) != 0 && count > 0) {
            into.append(buffer, count);
        }
    };
    std::thread output_reader(read_all, from_program.get(), std::ref(run.output));
    std::thread errors_reader(read_all, errors_from_program.get(), std::ref(run.errors));
    while (!input.empty()) {
        DWORD written = 0;
        if (WriteFile(to_program.get(), input.data(), static_cast<DWORD>(input.size()), &written,
                      nullptr) == 0) {
            break;  // the program has stopped reading
        }
        input.remove_prefix(written);
    }
    to_program.reset();

    if (WaitForSingleObject(process.get(), patience_ms) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the program did not end";
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.get(), &code);
        run.exit_code = static_cast<int>(code);
    }
    output_reader.join();
    errors_reader.join();
    return run;
}

std::string as_written(std::string_view text) {
    return screen_texts::with_cr_lf(text);
}

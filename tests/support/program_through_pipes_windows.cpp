#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "pipe_conversation.hpp"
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

// The program's output as it comes, read on one thread and awaited on another.
class output_so_far {
  public:
    void append(const char* bytes, DWORD count) {
        const std::lock_guard lock(mutex_);
        text_.append(bytes, count);
        changed_.notify_all();
    }

    void end() {
        const std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    // False when the output ends or the time is up with fewer bytes.
    bool await_size(std::size_t size, std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [&] { return text_.size() >= size || ended_; });
        return text_.size() >= size;
    }

    std::string text() {
        const std::lock_guard lock(mutex_);
        return text_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool ended_ = false;
};

// False once the program has stopped reading.
bool write_all(HANDLE to, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        if (WriteFile(to, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

// Starts the program with these standard handles, which it inherits.
bool start_program(HANDLE input, HANDLE output, HANDLE errors, handle& process) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    char command_line[] = "\"" FRACTIONS_PROGRAM "\"";
    PROCESS_INFORMATION started{};
    if (CreateProcessA(nullptr, command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &started) == 0) {
        ADD_FAILURE() << "could not start " << FRACTIONS_PROGRAM << ": error " << GetLastError();
        return false;
    }
    *process.out() = started.hProcess;
    CloseHandle(started.hThread);
    return true;
}

// Starts the program on pipes; `feed` writes its input, seeing its output as
// it comes, and then the input is closed and the program awaited.
piped_run run_program(const std::function<void(HANDLE, output_so_far&)>& feed) {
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

    handle process;
    if (!start_program(program_in.get(), program_out.get(), program_errors.get(), process)) {
        return {};
    }
    program_in.reset();
    program_out.reset();
    program_errors.reset();

    piped_run run;
    output_so_far output;
    // Read while the program runs, so that it never waits on a full pipe.
    std::thread output_reader([&output, from = from_program.get()] {
        char buffer[512];
        DWORD count = 0;
        while (ReadFile(from, buffer, sizeof buffer, &count, nullptr) != 0 && count > 0) {
            output.append(buffer, count);
        }
        output.end();
    });
    std::thread errors_reader([&run, from = errors_from_program.get()] {
        char buffer[512];
        DWORD count = 0;
        while (ReadFile(from, buffer, sizeof buffer, &count, nullptr) != 0 && count > 0) {
            run.errors.append(buffer, count);
        }
    });
    feed(to_program.get(), output);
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
    run.output = output.text();
    return run;
}

}  // namespace

piped_run run_through_pipes(std::string_view input) {
    return run_program([input](HANDLE to, output_so_far&) { write_all(to, input); });
}

piped_run converse_through_pipes(const std::vector<pipe_turn>& turns) {
    return run_program([&turns](HANDLE to, output_so_far& output) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
        std::size_t awaited = 0;
        for (const pipe_turn& turn : turns) {
            awaited += as_written(turn.answer).size();
            if (!output.await_size(awaited, deadline)) {
                ADD_FAILURE() << "no answer before \"" << screen_texts::visible(turn.line)
                              << "\"; the output so far:\n"
                              << screen_texts::visible(output.text());
                return;  // the input ends, and so does the program
            }
            if (!write_all(to, turn.line)) {
                return;
            }
        }
    });
}

// The launcher: one handle on the file is the program's standard input and
// stays open here, so that what is read after the program shares its offset.
file_run run_on_file(std::string_view input) {
    file_run run;
    char folder[MAX_PATH];
    char name[MAX_PATH];
    if (GetTempPathA(MAX_PATH, folder) == 0 || GetTempFileNameA(folder, "frc", 0, name) == 0) {
        ADD_FAILURE() << "no name for the input file";
        return run;
    }
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    handle file;
    *file.out() = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, &inherited, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    handle nowhere;
    *nowhere.out() = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherited, OPEN_EXISTING, 0, nullptr);
    if (file.get() == INVALID_HANDLE_VALUE || nowhere.get() == INVALID_HANDLE_VALUE ||
        !write_all(file.get(), input) ||
        SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        ADD_FAILURE() << "could not write the input file: error " << GetLastError();
        return run;
    }
    handle process;
    if (!start_program(file.get(), nowhere.get(), nowhere.get(), process)) {
        return run;
    }
    if (WaitForSingleObject(process.get(), patience_ms) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the program did not end";
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
        return run;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    run.exit_code = static_cast<int>(code);
    char buffer[512];
    DWORD count = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr) != 0 && count > 0) {
        run.rest.append(buffer, count);
    }
    return run;
}

std::string as_written(std::string_view text) {
    return screen_texts::with_cr_lf(text);
}

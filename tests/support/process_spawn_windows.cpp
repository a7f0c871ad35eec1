// Running quarrow-sim.exe as a process on Windows (and under Wine): the
// command line and environment as UTF-16, standard output through a file or a
// pipe, and its "\r\n" line ends checked and handed back as "\n".
#include "tests/support/process_run.h"

#include "text/utf_text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::size_t CommandLineLimit = 32767;

std::wstring Wide(const std::string& utf8) {
    const std::u16string units = Utf8ToUtf16(utf8);
    return std::wstring(units.begin(), units.end());
}

// One argument as the C runtime's parser reads it back: in quotes, with the
// backslashes before a quote doubled and each quote escaped.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::wstring CommandLine(const std::vector<std::string>& arguments) {
    std::wstring line;
    std::wstring program = Wide(QUARROW_SIM_PATH);
    for (wchar_t& c : program) {
        c = c == L'/' ? L'\\' : c;
    }
    AppendQuoted(line, program);
    for (const std::string& argument : arguments) {
        line += L' ';
        AppendQuoted(line, Wide(argument));
    }
    return line;
}

// This process's environment without any QUARROW_ variable, with `extra`'s
// entries, as the zero-separated block that CreateProcessW takes.
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; entry != nullptr && *entry != 0;
         entry += wcslen(entry) + 1) {
        if (wcsncmp(entry, L"QUARROW_", 8) != 0) {
            block += entry;
            block += L'\0';
        }
    }
    if (strings != nullptr) {
        FreeEnvironmentStringsW(strings);
    }
    for (const std::string& entry : extra) {
        block += Wide(entry);
        block += L'\0';
    }
    block += L'\0';
    return block;
}

HANDLE Inheritable(HANDLE handle) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

HANDLE CreateFileFor(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads up to and with the first line end, then closes the pipe.
std::string ReadOneLineAndClose(HANDLE pipe) {
    std::string line;
    char c = 0;
    DWORD got = 0;
    while (ReadFile(pipe, &c, 1, &got, nullptr) && got == 1) {
        line += c;
        if (c == '\n') {
            break;
        }
    }
    CloseHandle(pipe);
    return line;
}

// Checks that every line end is "\r\n" and hands the text back with "\n".
std::string LineFeedsOnly(const std::string& text, const char* what) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << what << ": a line ends without \\r";
            if (!result.empty() && result.back() == '\r') {
                result.pop_back();
            }
        }
        result += text[i];
    }
    return result;
}

}  // namespace

bool CommandLineFits(const std::vector<std::string>& arguments) {
    return CommandLine(arguments).size() < CommandLineLimit;
}

std::string ProcessNumber() { return std::to_string(GetCurrentProcessId()); }

ProcessResult RunSim(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, OutputTo output) {
    const std::string outPath = TempPath("out");
    const std::string errPath = TempPath("err");
    ProcessResult result;

    HANDLE input = CreateFileFor("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE error = CreateFileFor(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE standardOutput = nullptr;
    HANDLE reader = nullptr;
    switch (output) {
    case OutputTo::File:
        standardOutput = CreateFileFor(outPath, GENERIC_WRITE, CREATE_ALWAYS);
        break;
    case OutputTo::Closed:
        // The child has no standard output: a handle that is none (a null
        // one, Wine hands on its own).
        standardOutput = INVALID_HANDLE_VALUE;
        break;
    case OutputTo::Full:
    case OutputTo::EarlyClosingPipe: {
        HANDLE writer = nullptr;
        EXPECT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
        standardOutput = Inheritable(writer);
        // No disk here fills up on demand: a pipe whose reader has gone
        // fails every write as surely.
        if (output == OutputTo::Full) {
            CloseHandle(reader);
            reader = nullptr;
        }
        break;
    }
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = standardOutput;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    std::wstring line = CommandLine(arguments);
    std::wstring block = EnvironmentBlock(environment);
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr,
                       &startup, &process);
    EXPECT_TRUE(started) << "CreateProcessW failed: " << GetLastError();
    for (HANDLE handle : {input, error, standardOutput}) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    if (started) {
        if (output == OutputTo::EarlyClosingPipe) {
            result.out = ReadOneLineAndClose(reader);
            reader = nullptr;
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        result.status = static_cast<int>(status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    if (reader != nullptr) {
        CloseHandle(reader);
    }
    if (output == OutputTo::File) {
        result.out = ReadFile(outPath);
    }
    // JSON Lines end with "\n" on every platform; text, the help text that
    // --json leaves as text among it, ends its lines as the platform does.
    const bool json = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end() &&
                      (result.out.empty() || result.out[0] == '{');
    if (!json && (output == OutputTo::File || output == OutputTo::EarlyClosingPipe)) {
        result.out = LineFeedsOnly(result.out, "standard output");
    }
    result.err = LineFeedsOnly(ReadFile(errPath), "standard error");
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return result;
}

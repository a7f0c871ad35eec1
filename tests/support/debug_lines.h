// The debug channel's lines, as a test of a layer reads them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

// What the layer writes on standard error while `run` runs, with
// QUARROW_DEBUG=1.
template <typename Run>
std::string DebugLinesOf(Run run) {
    std::FILE* capture = std::tmpfile();
    EXPECT_NE(capture, nullptr);
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    setenv("QUARROW_DEBUG", "1", 1);
    run();
    unsetenv("QUARROW_DEBUG");
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    std::rewind(capture);
    for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture)) {
        text += static_cast<char>(c);
    }
    std::fclose(capture);
    return text;
}

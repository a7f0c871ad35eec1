// What reading a file came to, on every system.
#pragma once

enum class FileRead {
    Read,     // the text holds the file's first bytes, up to the limit
    Missing,  // there is no such file
    Failed,   // the file is there but could not be opened or read
};

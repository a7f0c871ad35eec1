// What reading a file came to, on every system.
#pragma once

enum class FileRead {
    Read,      // the text holds the file's first bytes, up to the limit
    Missing,   // there is no such file
    NotAFile,  // what is there is no regular file (a folder, a FIFO, a device,
               // a socket), and nothing was read from it
    TooLarge,  // the file is longer than the most that its reader takes whole
    Failed,    // the file is there but could not be opened or read
};

// Standard output on a POSIX system, beyond what the seam offers.
#pragma once

// Makes sure that descriptors 0, 1 and 2 are open, opening /dev/null on any
// that is closed, so that no file the program opens later takes their place
// and receives its output.
void OpenStandardDescriptors();


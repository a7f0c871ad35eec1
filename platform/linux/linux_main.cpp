// Process start on Linux: the command line's bytes become code units of the
// same value, as every text this layer reads does, so that a name typed on the
// command line matches the same bytes in the login records.
#include "platform/linux/text.h"
#include "platform/posix/process_start.h"

int main(int argc, char** argv) { return RunQuarrow(argc, argv, UnitsFromBytes); }

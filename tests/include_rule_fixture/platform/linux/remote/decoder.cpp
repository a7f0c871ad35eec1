// The remote path reads nothing of this computer.
#include "platform/linux/local/proc.h"

// The layer's main file chooses this computer or another server.
#include "platform/linux/local/utmp.h"

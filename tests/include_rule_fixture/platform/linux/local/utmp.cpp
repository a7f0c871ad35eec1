// A reader of this computer may use another.
#include "platform/linux/local/proc.h"

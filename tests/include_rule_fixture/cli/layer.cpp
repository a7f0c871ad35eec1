#include "platform/linux/linux_utmp.h"
#include "text/json_writer.h"

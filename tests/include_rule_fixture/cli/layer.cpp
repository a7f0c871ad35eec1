#include "platform/linux/linux_utmp.h"
#include "report/json_writer.h"

#include "platform/linux/local/utmp.h"
#include "report/json_writer.h"

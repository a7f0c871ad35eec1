// A rule that both paths share reads nothing of this computer.
#include "platform/linux/local/xrdp_facts.h"

// The writer noted the run's outcome through the front end above it.
#include "report/session_record.h"
#include "cli/run_outcome.h"

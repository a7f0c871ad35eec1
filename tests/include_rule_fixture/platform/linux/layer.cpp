// A layer may use the text helpers, and nothing of the program above the seam.
#include "text/wide_text.h"
#include "report/output.h"

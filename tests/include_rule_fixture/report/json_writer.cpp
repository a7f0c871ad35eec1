// The JSON writer's own file may know JSON.
#include "report/json_writer.h"
void Write() { Emit(u"{\"type\":\"failed\"}"); }

#include "cli/cli.h"
#include <vector>
// "../not/an/include.h"
#include "a..b/c.h"

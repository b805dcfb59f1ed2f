#include "support/top.h"
#include "top.h"
#include "absent/c.h"

#include "support/high/b.h"
#include "support/low/a.h"
#include "support/top.h"
#include <support/low/a.h>
#include "b.h"

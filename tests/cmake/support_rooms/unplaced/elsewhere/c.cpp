#include "support/low/a.h"

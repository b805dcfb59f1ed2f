#include "support/high/b.h"

#pragma once

#include "support/low/a.h"

#pragma once

#include "support/top.h"

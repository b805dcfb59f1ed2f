#pragma once
#include "services/../cli/cli.h"

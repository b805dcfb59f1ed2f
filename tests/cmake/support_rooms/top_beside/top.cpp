#include "support/top.h"
#include "low/a.h"  // 旁边找到的房间

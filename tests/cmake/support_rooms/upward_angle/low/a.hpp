#pragma once

#include <support/high/b.h>  // 高处的头文件

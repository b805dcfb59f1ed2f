#include <services/../cli/cli.h>  // 越过视图

// An upper-layer source.
#include "high/high.h"

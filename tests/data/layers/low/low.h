// A lower-layer header that reaches up into the layer above it.
#pragma once
#include "high/high.h"

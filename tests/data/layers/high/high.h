// An upper-layer header.
#pragma once
#include "low/low.h"

#include "platform/sync.h"

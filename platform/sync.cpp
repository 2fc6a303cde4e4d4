// The re-entrant critical section.
#include "platform/sync.h"

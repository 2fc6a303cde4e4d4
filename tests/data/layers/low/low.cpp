// A lower-layer source that includes Qt though its folder is Qt-free.
#include "low/low.h"
#include <QWidget>

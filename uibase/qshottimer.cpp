// The preview player's single-shot timer.
#include "uibase/qshottimer.h"

namespace kv {

TQtShotTimer::TQtShotTimer()
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (OnTimer)
            OnTimer();
    });
    clock_.start();
}

}  // namespace kv

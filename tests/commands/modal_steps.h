// Driving a modal dialog from a test: the steps run on the dialog once its event loop is up.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QTimer>

namespace kvtest {

// Runs Steps on the modal dialog of type D as soon as it shows (it must end the dialog).
template <class D>
void WhenShown(std::function<void(D&)> Steps)
{
    QTimer::singleShot(0, [Steps] {
        auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        Steps(*d);
    });
}

}  // namespace kvtest

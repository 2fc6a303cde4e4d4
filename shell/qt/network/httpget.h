// One HTTP GET of the update check, made by the network module (NetworkModuleName) beside the
// executable. The program loads the module (and through it the toolkit's network library)
// only when it first checks, so that a start maps none of it. This header is all the two
// share: the module hands out a THttpGet through the C entry StartHttpGetSymbol names.
#pragma once

#include <functional>

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include "shell/programfiles.h"

namespace kv {

class THttpGet : public QObject {
public:
    using QObject::QObject;
    // Told once, from the event loop, when the exchange has ended: whether the server answered
    // 200 within the time and the byte limit it was started with, and the reply's body.
    std::function<void(bool Ok, const QByteArray& Body)> OnDone;
};

// Starts a GET of Url that bypasses every cache and follows no redirect, ends after TimeoutMs
// without data and fails when the body passes MaxBytes; the object is Parent's child.
using TStartHttpGet = THttpGet* (*)(const QUrl& Url, int TimeoutMs, qint64 MaxBytes, QObject* Parent);
inline constexpr const char* StartHttpGetSymbol = "KorvelleStartHttpGet";

}  // namespace kv

#pragma once

// Connections to the signals of Qt Multimedia's objects (sinks, players).
//
// data/app.so and the host load Qt Multimedia on their first call into it (cmake/tolvane_lazy_libraries.cmake),
// so the address they hold of one of its functions is the stand-in's, not the library's. A connection made with
// a signal's member pointer compares that address with the signals of the class's meta-object, finds none and
// never fires, without a word. These connect by the signal's signature, looked up in the sender's meta-object
// when the connection is made, and hand the slot only what the caller can also read back from the sender.

#include <QMetaObject>
#include <QObject>
#include <QVideoFrame>

#include <functional>

namespace tolvane {

// `signature` as SIGNAL() spells it without its leading digit, e.g. "metaDataChanged()". The connection goes
// when `sender` or `context` does; the slot runs in `context`'s thread. Returns an invalid connection (and Qt
// logs why) when the sender has no such signal.
QMetaObject::Connection connectMediaSignal(QObject* sender, const char* signature, QObject* context,
                                           std::function<void()> slot,
                                           Qt::ConnectionType type = Qt::AutoConnection);

// A sink's "videoFrameChanged(QVideoFrame)", with the frame.
QMetaObject::Connection connectVideoFrames(QObject* sink, QObject* context,
                                           std::function<void(const QVideoFrame&)> slot);

}  // namespace tolvane

#pragma once
// Waiting on the event loop, for GUI tests and the screenshot tool.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

// Pumps the event loop until done() holds or ms pass; true when it held.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 15000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Pumps the event loop for ms.
inline void Pump(int ms) {
    WaitUntil([] { return false; }, ms);
}

#pragma once

#include <QString>

#include <functional>

class QProcess;

namespace tolvane::test {

// Folders of the test that is running: HOME and the XDG folders point inside `root()` and are removed when
// the test ends, so no test sees another's files or the developer's own.
QString testRoot();
// For programs outside GoogleTest (the benches that drive the real program): the same fresh folders as a test
// gets, kept until `leaveIsolatedFolders`.
void enterIsolatedFolders();
void leaveIsolatedFolders();

// The source and build trees. They live in one generated file (build_paths.cpp) rather than in compile
// definitions, so that every other test source compiles the same in any checkout and the compiler cache
// serves a fresh clone what another folder's build compiled.
const char* sourceDir();
const char* binaryDir();

// Path of a file in the source tree (fixtures, doubles).
QString sourcePath(const QString& relative);

// Path of a file in the build tree (the host program, data/app.so).
QString binaryPath(const QString& relative);

// A text as a test's source writes it (UTF-8), for the expectations that compare with a QString.
inline QString q(const char* text) { return QString::fromUtf8(text); }

// Runs the Qt event loop until `done` holds or `timeoutMs` of real time pass; returns `done()`. The default is
// generous: it is only reached when something failed, and a loaded CI machine can be slow to answer.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 15000);

// Delivers the events already posted to this thread, and those they post in turn, without letting real time
// pass: what a test does before checking that something did NOT follow from what it just did, when nothing
// but the virtual clock or this thread's own queue could have made it happen.
void settleEvents();

// Delivers posted events and lets `forMs` of the virtual clock pass in small steps: what a case that drove the
// composed program does before its teardown, so the work still in flight (the call bubble's slides and its
// channel calls) runs to its end instead of leaving suspended coroutines behind.
// `advance` moves the virtual clock on by the milliseconds it is given.
void settleAsTimePasses(const std::function<void(qint64)>& advance, qint64 forMs = 3000);

// Makes the server or helper that `process` is about to start end (SIGTERM) when the thread that starts it,
// the test's main thread, ends. A test program that crashes or aborts runs no destructor, and a server it
// left behind would hold the output that CTest reads, so CTest would wait for the case's whole timeout
// instead of reporting the crash.
void endsWithThisProgram(QProcess& process);

}  // namespace tolvane::test

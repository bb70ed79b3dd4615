#pragma once

// GStreamer plumbing shared by the media layer: one-time initialisation and the hop from GStreamer's
// threads onto the Qt thread. Nothing else of the layer may touch Qt objects from a GStreamer thread.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <initializer_list>

typedef struct _GstElement GstElement;

namespace tolvane::rtc {

// Initialises GStreamer once per process; safe to call from anywhere on the Qt thread.
void ensureGstreamer();

// Runs `fn` on the thread of `context` (the Qt thread) unless `context` is gone by then.
template <typename Fn>
void postToQt(QObject* context, Fn&& fn) {
  QPointer<QObject> guard(context);
  QMetaObject::invokeMethod(
      context,
      [guard, fn = std::forward<Fn>(fn)]() mutable {
        if (guard) fn();
      },
      Qt::QueuedConnection);
}

// Brings a bin and everything in it to NULL. A bin stops at the first child that fails its change and leaves
// the rest where they were; those are then brought down one by one, so that none is disposed while running.
void bringToNull(GstElement* bin);

// Takes a pipeline of the caller's own down and lets go of it: its bus handler goes first, then the pipeline
// is brought to NULL and held there until every streaming thread has been joined, and only then is the last
// reference dropped, so that no task is left running on a pad that is freed. Never from one of its own
// streaming threads. `pipeline` is null afterwards.
void releasePipeline(GstElement*& pipeline);

// The first of `factories` that is installed, else null.
const char* firstFactory(std::initializer_list<const char*> factories);

// Builds an element from a factory name, throwing RtcError("NotSupportedError") when the plug-in is missing.
GstElement* makeElement(const char* factory, const char* name = nullptr);

}  // namespace tolvane::rtc

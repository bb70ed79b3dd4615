#pragma once

// The media layer's channel of the log pipe: the same `Log` and events as the stack's `logger()`, with a sink of
// its own, because the application takes these lines as its own (its filter, its format) where the stack's are
// for the stack's developers. GStreamer runs the media layer on its own threads too, so this channel's sink is
// called on whichever thread wrote the line.

#include "base/log.h"

namespace base {

Log& mediaLogger();

// The media layer's lines below warnings are its chatter: off unless a sink asks for them.
bool mediaLineWanted(LogLevel level);

}  // namespace base

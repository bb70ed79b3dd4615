/*
 * Lists the windows a share can offer over Qt's own X connection, and tracks which shared windows
 * have closed. Xlib errors arrive in onXError(), which marks a watched window as gone in the one
 * Watch table, where x11WindowGone() finds it. The table's mutex guards each access, since errors,
 * watches and queries may come from different threads. The first watchX11Window() installs the
 * handler, so it has to come before the capture starts.
 */
#include "platform/rtc/x11_windows.h"

#include "base/media_log.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

// Last: Xlib's macros (Bool, Status, None) clash with Qt's names.
#include <X11/Xlib.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace tolvane::rtc {

namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  ReplyPtr<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr), &std::free);
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

ReplyPtr<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                            xcb_atom_t type) {
  // The length counts 32-bit units, so up to 65536 * 4 = 262144 bytes are read and a longer value
  // is cut there.
  return {xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1 << 16), nullptr), &std::free};
}

QByteArray propertyBytes(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 8) return {};
  return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
}

// watched counts the shares of each window; gone holds the ids that raised an error while watched.
// An id stays in gone after its last unwatch, until a new first watch clears it.
struct Watch {
  std::mutex mutex;
  std::map<std::uint64_t, int> watched;
  std::set<std::uint64_t> gone;
};

Watch& watch() {
  static Watch* w = new Watch;  // the error handler may run until the process ends
  return *w;
}

// Never ends the process: the errors that reach here come from capture connections (Qt on xcb already sets
// a handler that ignores them on its own).
int onXError(Display*, XErrorEvent* event) {
  Watch& w = watch();
  {
    // The lock ends before the logging below, so the logger never runs under it.
    std::lock_guard lock(w.mutex);
    if (w.watched.count(event->resourceid)) {
      w.gone.insert(event->resourceid);
      return 0;
    }
  }
  base::mediaLogger().w(QString::asprintf("[Rtc] X error %d (request %d.%d) on 0x%lx", event->error_code,
                                          event->request_code, event->minor_code, event->resourceid));
  return 0;
}

}  // namespace

QList<X11Window> x11TopLevelWindows() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return {};
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST"), netName = atom(c, "_NET_WM_NAME"),
                   utf8 = atom(c, "UTF8_STRING"), pidAtom = atom(c, "_NET_WM_PID");
  const auto list = property(c, root, clientList, XCB_ATOM_WINDOW);
  if (!list || list->format != 32) return {};
  const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
  // Format 32 means 4 bytes an id here: a value of 12 bytes lists 3 windows.
  const int count = xcb_get_property_value_length(list.get()) / 4;
  QList<X11Window> out;
  for (int i = 0; i < count; ++i) {
    const xcb_window_t id = ids[i];
    // Ours by the process id the toolkit announces: sharing the program's own window shows the share itself.
    const auto pid = property(c, id, pidAtom, XCB_ATOM_CARDINAL);
    if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4 &&
        *static_cast<const uint32_t*>(xcb_get_property_value(pid.get())) == static_cast<uint32_t>(getpid()))
      continue;
    QString title = QString::fromUtf8(propertyBytes(property(c, id, netName, utf8).get()));
    // A program may set only WM_NAME, whose STRING type is Latin-1.
    if (title.isEmpty()) title = QString::fromLatin1(propertyBytes(property(c, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING).get()));
    ReplyPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr), &std::free);
    // A window that closed while being listed has no geometry.
    if (title.isEmpty() || !geometry) continue;
    out << X11Window{id, title, QSize(geometry->width, geometry->height)};
  }
  return out;
}

bool x11WindowExists(std::uint64_t window) {
  // X ids have 32 bits; without this check 0x100000001 would be cut to 1 and ask about another
  // window.
  if (window == 0 || window > UINT32_MAX) return false;
  // A connection of its own makes this work when Qt does not run on X11, and a missing window
  // shows as a null reply instead of reaching Xlib's error handler. xcb_connect() returns an
  // object even on failure, so it is disconnected either way.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  bool exists = false;
  if (!xcb_connection_has_error(c)) {
    ReplyPtr<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(window)), nullptr),
        &std::free);
    exists = reply != nullptr;
  }
  xcb_disconnect(c);
  return exists;
}

void watchX11Window(std::uint64_t window) {
  static std::once_flag installed;
  std::call_once(installed, [] { XSetErrorHandler(onXError); });
  Watch& w = watch();
  std::lock_guard lock(w.mutex);
  // Only the step from 0 to 1 clears an old mark, since the server may reuse an id; a second
  // share, 1 to 2, must not hide that the window has already closed.
  if (w.watched[window]++ == 0) w.gone.erase(window);
}

void unwatchX11Window(std::uint64_t window) {
  Watch& w = watch();
  std::lock_guard lock(w.mutex);
  const auto it = w.watched.find(window);
  if (it != w.watched.end() && --it->second == 0) w.watched.erase(it);
}

bool x11WindowGone(std::uint64_t window) {
  Watch& w = watch();
  std::lock_guard lock(w.mutex);
  return w.gone.count(window) > 0;
}

}  // namespace tolvane::rtc

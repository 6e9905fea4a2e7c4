#include "ownedwindow.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#if defined(ZORVAN_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace platform {

#if defined(ZORVAN_HAVE_XCB) && QT_CONFIG(xcb)

namespace {

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return value;
}

xcb_window_t rootOf(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_query_tree_reply_t *reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    const xcb_window_t root = reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
    free(reply);
    return root;
}

} // namespace

void ownWithoutTaskbarEntry(QWidget *window, QWidget *owner)
{
    // Only where Qt itself talks to an X server (the offscreen platform has an X11 interface
    // of its own, without a connection).
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !window || !owner || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    xcb_connection_t *connection = x11->connection();
    if (!connection || xcb_connection_has_error(connection))
        return;
    // The native window as it is now: Qt may have made a new one since the widget's winId().
    window->winId();
    owner->window()->winId();
    const xcb_window_t id = xcb_window_t(window->windowHandle()->winId());
    const xcb_window_t ownerId = xcb_window_t(owner->window()->windowHandle()->winId());

    // ICCCM: the owner, which the window manager keeps it above.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                        &ownerId);

    // EWMH: no task-bar entry. A window that is not mapped yet carries it in its own state,
    // which Qt keeps when it maps the window; a mapped one asks the window manager.
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE) {
        xcb_flush(connection);
        return;
    }
    const bool mapped = window->windowHandle() && window->windowHandle()->isVisible();
    if (!mapped) {
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &skipTaskbar);
    } else {
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = 1; // add
        event.data.data32[1] = skipTaskbar;
        event.data.data32[3] = 1; // from an application
        xcb_send_event(connection, 0, rootOf(connection, id),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    }
    xcb_flush(connection);
}

#else

void ownWithoutTaskbarEntry(QWidget *window, QWidget *owner)
{
    // Elsewhere Qt's owner is enough: on Windows an owned window has no task-bar button and
    // stays above its owner.
    if (window && owner && window->windowHandle() && owner->window()->windowHandle())
        window->windowHandle()->setTransientParent(owner->window()->windowHandle());
}

#endif

} // namespace platform

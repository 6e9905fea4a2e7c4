#include "screenprofile.h"

#include <QGuiApplication>

#if defined(ZORVAN_HAVE_XCB) && QT_CONFIG(xcb)
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#endif

namespace platform {

#if defined(ZORVAN_HAVE_XCB) && QT_CONFIG(xcb)

namespace {

// A screen profile larger than this is not one (the largest monitor profiles are a few
// hundred kilobytes).
constexpr quint32 MaxProfileBytes = 8 * 1024 * 1024;

QByteArray readProfile(xcb_connection_t *connection, int screenNumber)
{
    if (!connection || xcb_connection_has_error(connection))
        return {};
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem || !screens.data)
        return {};
    const xcb_window_t root = screens.data->root;
    static const char name[] = "_ICC_PROFILE";
    // Only if it exists: an atom nobody made means no profile, and asking must not make one.
    xcb_intern_atom_reply_t *atomReply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(sizeof name - 1), name), nullptr);
    const xcb_atom_t atom = atomReply ? atomReply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atomReply);
    if (atom == XCB_ATOM_NONE)
        return {};
    // Read in pieces of a megabyte (lengths and offsets count 32-bit units).
    constexpr quint32 PieceUnits = 256 * 1024;
    QByteArray profile;
    quint32 offsetUnits = 0;
    for (;;) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, atom, XCB_ATOM_CARDINAL, offsetUnits, PieceUnits),
            nullptr);
        if (!reply)
            return {};
        const bool wrongKind = reply->type != XCB_ATOM_CARDINAL || reply->format != 8;
        const int length = xcb_get_property_value_length(reply);
        const quint32 after = reply->bytes_after;
        if (!wrongKind && length > 0)
            profile.append(static_cast<const char *>(xcb_get_property_value(reply)), length);
        std::free(reply);
        if (wrongKind || quint32(profile.size()) + after > MaxProfileBytes)
            return {};
        if (after == 0 || length <= 0)
            break;
        offsetUnits += quint32(length) / 4;
    }
    return profile;
}

} // namespace

QByteArray screenColourProfile()
{
    // Only where Qt itself talks to an X server (the offscreen platform has an X11 interface of
    // its own, without a connection).
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return readProfile(x11->connection(), 0);
}

QByteArray x11ScreenColourProfile(const QByteArray &display)
{
    xcb_connection_t *connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    QByteArray profile = readProfile(connection, 0);
    xcb_disconnect(connection);
    return profile;
}

#else

QByteArray screenColourProfile() { return {}; }

QByteArray x11ScreenColourProfile(const QByteArray &) { return {}; }

#endif

} // namespace platform

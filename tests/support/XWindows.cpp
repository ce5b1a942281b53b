/*
 * Asks the X server about its windows through the xcb connection that Qt already holds.
 * xTopLevelWindows takes the children of the root window, searches each for the client that names
 * its process, and builds one XWindow from the two; xWindowsOf only filters that list. Each
 * request waits for its reply at once, and a window that vanishes in between just gives a null
 * reply and default values. Without a Qt application on the xcb platform there is no connection,
 * so the list is empty and no window manager is reported.
 */
#include "support/XWindows.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace quorvel::testsupport {

namespace {

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    // The 0 lets the server create an atom for a name not used so far, so XCB_ATOM_NONE is left
    // for a failed request.
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

QByteArray property(xcb_connection_t *c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type)
{
    // The limit counts 32-bit units, so at most 16384 bytes arrive and a longer value is cut. A
    // property of another type comes back without data, which callers see as empty.
    xcb_get_property_reply_t *r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 4096), nullptr);
    QByteArray value;
    if (r && r->type != XCB_ATOM_NONE)
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    std::free(r);
    return value;
}

}  // namespace

QList<XWindow> xTopLevelWindows()
{
    QList<XWindow> windows;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return windows;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t netWmPid = atom(c, "_NET_WM_PID"), netWmName = atom(c, "_NET_WM_NAME"),
                     utf8 = atom(c, "UTF8_STRING");
    // An X window's own position is relative to its parent, so a client inside a frame would
    // report its offset in that frame. Translating its corner (0, 0) to the root gives the place
    // on the screen.
    const auto geometryOf = [c, root](xcb_window_t id) {
        QRect r;
        if (xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr)) {
            r = QRect(g->x, g->y, g->width, g->height);
            std::free(g);
            if (xcb_translate_coordinates_reply_t *t =
                    xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr)) {
                r.moveTopLeft(QPoint(t->dst_x, t->dst_y));
                std::free(t);
            }
        }
        return r;
    };
    const auto childrenOf = [c](xcb_window_t id) {
        QList<xcb_window_t> ids;
        if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr)) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                ids << children[i];
            std::free(tree);
        }
        return ids;
    };
    const auto viewable = [c](xcb_window_t id) {
        bool shown = false;
        if (xcb_get_window_attributes_reply_t *a =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr)) {
            shown = a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
        }
        return shown;
    };
    for (const xcb_window_t top : childrenOf(root)) {
        // A window manager puts each client into a frame of its own, a level or two down.
        xcb_window_t client = top;
        QList<xcb_window_t> level{top};
        // The search goes level by level: the top window itself, its children, then its
        // grandchildren. Clearing `next` on a hit ends it even when the top window is the client;
        // with no hit the top window stands for itself.
        for (int depth = 0; depth < 3 && !level.isEmpty(); ++depth) {
            QList<xcb_window_t> next;
            for (const xcb_window_t id : level) {
                if (!property(c, id, netWmPid, XCB_ATOM_CARDINAL).isEmpty()) {
                    client = id;
                    next.clear();
                    break;
                }
                next << childrenOf(id);
            }
            if (client != top || next.isEmpty())
                break;
            level = next;
        }
        XWindow w;
        w.id = client;
        const QByteArray pid = property(c, client, netWmPid, XCB_ATOM_CARDINAL);
        // xcb hands over 32-bit property items in the machine's byte order, so four bytes can be
        // read as one number.
        if (pid.size() >= 4)
            w.pid = *reinterpret_cast<const quint32 *>(pid.constData());
        w.shownTitle = QString::fromUtf8(property(c, client, netWmName, utf8));
        w.viewable = viewable(top) && viewable(client);
        w.geometry = geometryOf(client);
        w.frame = geometryOf(top);
        windows << w;
    }
    return windows;
}

QList<XWindow> xWindowsOf(qint64 pid)
{
    QList<XWindow> own;
    for (const XWindow &w : xTopLevelWindows())
        if (w.pid == pid)
            own << w;
    return own;
}

bool xWindowManagerRuns()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Only the presence of the property counts; the window it names is not looked up.
    return !property(c, root, atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).isEmpty();
}

}  // namespace quorvel::testsupport

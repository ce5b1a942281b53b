#include "support/XWindows.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace quorvel::testsupport {

namespace {

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    std::free(r);
    return a;
}

QByteArray property(xcb_connection_t *c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type)
{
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
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return windows;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        XWindow w;
        w.id = children[i];
        const QByteArray pid = property(c, w.id, netWmPid, XCB_ATOM_CARDINAL);
        if (pid.size() >= 4)
            w.pid = *reinterpret_cast<const quint32 *>(pid.constData());
        w.shownTitle = QString::fromUtf8(property(c, w.id, netWmName, utf8));
        if (xcb_get_window_attributes_reply_t *a =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w.id), nullptr)) {
            w.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
        }
        if (xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w.id), nullptr)) {
            w.geometry = QRect(g->x, g->y, g->width, g->height);
            std::free(g);
        }
        windows << w;
    }
    std::free(tree);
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

}  // namespace quorvel::testsupport

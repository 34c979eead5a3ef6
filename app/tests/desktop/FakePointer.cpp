/*
 * Moves the X server's pointer to a screen position and clicks button 1 there through the test
 * extension, so the click lands where a user's would.
 */
#include "FakePointer.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

void clickAt(QPoint globalPosition) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    // Without an X11 connection, as on another platform plugin, no click is sent.
    if (!x11) return;
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root,
                        int16_t(globalPosition.x()), int16_t(globalPosition.y()), 0);
    xcb_test_fake_input(connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    // The fake events stay buffered in the client until flushed.
    xcb_flush(connection);
}

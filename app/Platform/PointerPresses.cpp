#include "Platform/PointerPresses.h"

#include <QCursor>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace {

// Selections are made per client, so this process's listeners share one.
int gListeners = 0;

xcb_connection_t* x11Connection() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Asks for the raw button presses of every pointer, or for none, on every screen's root
// window: raw events reach a client whichever window is under the pointer, and are not
// taken from that window's owner.
void selectRawPresses(xcb_connection_t* connection, bool on) {
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                on ? std::uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS) : 0u};
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection)); roots.rem;
         xcb_screen_next(&roots))
        xcb_input_xi_select_events(connection, roots.data->root, 1, &selection.head);
    xcb_flush(connection);
}

// Buttons 4 to 7 are the wheel's turns.
bool isWheel(std::uint32_t button) {
    return button >= 4 && button <= 7;
}

}  // namespace

PointerPresses::PointerPresses() = default;

PointerPresses::~PointerPresses() {
    stop();
}

void PointerPresses::start() {
    if (listening_) return;
    xcb_connection_t* connection = x11Connection();
    if (!connection) return;
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(connection, &xcb_input_id);
    if (!input || !input->present) return;
    inputOpcode_ = input->major_opcode;
    listening_ = true;
    qApp->installNativeEventFilter(this);
    if (gListeners++ == 0) selectRawPresses(connection, true);
}

void PointerPresses::stop() {
    if (!listening_) return;
    listening_ = false;
    if (qApp) qApp->removeNativeEventFilter(this);
    if (--gListeners == 0)
        if (xcb_connection_t* connection = x11Connection()) selectRawPresses(connection, false);
}

bool PointerPresses::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_ge_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC || event->extension != inputOpcode_ ||
        event->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
        return false;
    const auto* press = static_cast<const xcb_input_raw_button_press_event_t*>(message);
    // Raw events carry no position; the pointer has barely moved since the press.
    if (!isWheel(press->detail)) emit pressed(QCursor::pos());
    // Passed on: the other listeners hear it too, and Qt has no use for it.
    return false;
}

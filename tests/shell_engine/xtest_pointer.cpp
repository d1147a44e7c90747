/*
 * Sends fake pointer input over GDK's own X connection, flushing after each event, and remembers
 * the button state so the destructor can release it.
 */
#include "xtest_pointer.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace lum::mac::test {

// GDK must already have an X11 default display open.
XTestPointer::XTestPointer() : display_(GDK_DISPLAY_XDISPLAY(gdk_display_get_default())) {}

XTestPointer::~XTestPointer() {
  if (pressed_) release();
}

void XTestPointer::moveTo(int x, int y) {
  x_ = x;
  y_ = y;
  // Screen -1 stands for the one the pointer is on.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XFlush(display_);
}

void XTestPointer::press() { button(true); }

void XTestPointer::release() { button(false); }

void XTestPointer::button(bool down) {
  pressed_ = down;
  XTestFakeButtonEvent(display_, 1, down, CurrentTime);
  XFlush(display_);
}

}  // namespace lum::mac::test

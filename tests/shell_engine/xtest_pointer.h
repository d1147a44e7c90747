#pragma once

// Xlib's headers stay in the source: their macros (Bool, None, Status)
// clash with GoogleTest's names.
struct _XDisplay;

namespace lum::mac::test {

// The X server's pointer, moved and pressed through XTest as a mouse does,
// so the events reach every client as real input would.
class XTestPointer {
 public:
  XTestPointer();
  // A failed test leaves no button down for the next one.
  ~XTestPointer();
  XTestPointer(const XTestPointer&) = delete;
  XTestPointer& operator=(const XTestPointer&) = delete;

  void moveTo(int x, int y);
  void press();
  void release();
  int x() const { return x_; }
  int y() const { return y_; }

 private:
  void button(bool down);

  _XDisplay* display_;
  bool pressed_ = false;
  int x_ = 0;
  int y_ = 0;
};

}  // namespace lum::mac::test

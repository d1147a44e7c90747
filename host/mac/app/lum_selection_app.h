#pragma once

namespace lum::mac {

// The process entry point of the application.
class LumSelectionApp {
 public:
  // Runs the application to its end and answers the exit status.
  static int main(int argc, char** argv);
};

}  // namespace lum::mac

/*
 * Hands the process arguments to LumSelectionApp::main and returns its exit status.
 */
#include "lum_selection_app.h"

int main(int argc, char** argv) { return lum::mac::LumSelectionApp::main(argc, argv); }

#pragma once

#include <functional>

namespace lum::mac {

// Runs `task` on the main thread (the default GLib main context) later, also
// when called from it, in the order posted. Any thread. A task still queued
// when the loop ends never runs.
void postToMainThread(std::function<void()> task);

// Runs `task` at once when called on the main thread (inside its loop) with
// no posted task still waiting, else as postToMainThread does: in the order
// posted either way, without a turn of the loop when it can. Any thread.
void runOnMainThread(std::function<void()> task);

// A frame of the page, at 60 frames a second.
inline constexpr int kFrameMs = 16;

// Runs `task` on the main thread a frame (kFrameMs) from now, in the order
// posted among such tasks. Any thread. A task still waiting when the loop
// ends never runs.
void postToMainThreadNextFrame(std::function<void()> task);

}  // namespace lum::mac

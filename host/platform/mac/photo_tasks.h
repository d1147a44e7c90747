#pragma once

namespace lum {
class CommandDispatcher;
class PhotoTaskPool;
}  // namespace lum

namespace lum::mac {

// The one process-wide task pool of cache and export tasks, created on first
// use (thread-safe) and never destroyed, so workers still running at exit
// stay safe.
PhotoTaskPool& PhotoTaskPoolInstance();

// Registers the four task methods (list, clear one, cancel one, clear the
// finished ones), which work on PhotoTaskPoolInstance(). None of them throws.
void RegisterPhotoTasks(CommandDispatcher& dispatcher);

}  // namespace lum::mac

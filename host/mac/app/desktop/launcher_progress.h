#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "task_record.h"

namespace lum::mac {

// What the dock or taskbar shows on the application's icon.
struct LauncherEntry {
  double progress = 0;  // 0 to 1
  bool progressVisible = false;
  int count = 0;  // unfinished tasks

  bool operator==(const LauncherEntry&) const = default;
};

// The unfinished tasks and how far they are, as their events tell.
class TaskProgressBoard {
 public:
  // Takes the task's latest state: an unfinished task is followed, an ended
  // one is let go.
  void update(const PhotoTask& task);
  // The tasks' work done over their work in all, hidden when none runs.
  LauncherEntry entry() const;

 private:
  struct Work {
    int done = 0;
    int total = 0;
  };
  std::map<std::string, Work, std::less<>> unfinished_;
};

// Keeps the launcher from being told more often than `interval`: a change
// of the count or of the bar being shown goes out at once, a move of the
// progress at most once an interval, the latest one last. One thread.
class LauncherThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LauncherThrottle(std::chrono::milliseconds interval) : interval_(interval) {}

  // True when `entry` is to be sent now (it then counts as sent). False when
  // it is held, for takeHeld at heldUntil(), or is what was sent last.
  bool offer(const LauncherEntry& entry, Clock::time_point now);
  // When a held entry is due; nullopt when none is held.
  std::optional<Clock::time_point> heldUntil() const;
  // The held entry, now counted as sent; nullopt when none is held.
  std::optional<LauncherEntry> takeHeld(Clock::time_point now);

 private:
  std::chrono::milliseconds interval_;
  std::optional<LauncherEntry> sent_;
  Clock::time_point sentAt_{};
  std::optional<LauncherEntry> held_;
};

}  // namespace lum::mac

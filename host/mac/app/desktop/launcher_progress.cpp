/*
 * Turns the unfinished tasks into one icon entry and decides when that entry may go out. The board
 * sums the tasks; its entry is then offered to the throttle, which lets it pass or holds it until
 * a due time. Neither class reads a clock or starts a timer, so the caller supplies the time and
 * calls takeHeld.
 */
#include "desktop/launcher_progress.h"

#include <algorithm>
#include <utility>

namespace lum::mac {

void TaskProgressBoard::update(const PhotoTask& task) {
  if (!isUnfinishedPhotoTaskStatus(task.taskStatus)) {
    if (const auto found = unfinished_.find(task.id); found != unfinished_.end()) unfinished_.erase(found);
    return;
  }
  unfinished_[task.id] = {task.successCount + task.duplicateCount + task.failCount, task.totalCount};
}

LauncherEntry TaskProgressBoard::entry() const {
  long long done = 0;
  long long total = 0;
  for (const auto& [id, work] : unfinished_) {
    done += work.done;
    total += work.total;
  }
  LauncherEntry entry;
  entry.count = static_cast<int>(unfinished_.size());
  entry.progressVisible = entry.count > 0;
  // Tasks weigh by size: 3 of 10 and 1 of 30 give 4 / 40 = 0.1. A zero total gives 0 instead of
  // dividing by it.
  entry.progress = total > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 0;
  return entry;
}

bool LauncherThrottle::offer(const LauncherEntry& entry, Clock::time_point now) {
  const bool shapeChanged = !sent_ || sent_->count != entry.count ||
                            sent_->progressVisible != entry.progressVisible;
  // `sent_` has a value here, since an empty one counts as a changed shape.
  if (!shapeChanged && (*sent_ == entry || now - sentAt_ < interval_)) {
    // Progress that moved back to what was last sent also drops an older held entry.
    held_ = *sent_ == entry ? std::nullopt : std::optional(entry);
    return false;
  }
  sent_ = entry;
  sentAt_ = now;
  held_.reset();
  return true;
}

std::optional<LauncherThrottle::Clock::time_point> LauncherThrottle::heldUntil() const {
  if (!held_) return std::nullopt;
  return sentAt_ + interval_;
}

std::optional<LauncherEntry> LauncherThrottle::takeHeld(Clock::time_point now) {
  if (!held_) return std::nullopt;
  sent_ = std::exchange(held_, std::nullopt);
  sentAt_ = now;
  return sent_;
}

}  // namespace lum::mac

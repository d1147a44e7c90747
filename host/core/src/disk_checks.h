#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace lum {

// Checks and wording for "disk full" failures, shared by the workers that
// write photos. None throws; a failed check stores its message for the user
// through `message` when not null and leaves it alone on success.

// True when the error text says the disk or quota is full (ASCII letters
// compared without case), also for texts these functions produced.
bool isDiskFullError(std::string_view text);
// `prefix` + the disk-full advice when `detail` is a disk-full text, else
// `prefix` + ": " + `detail`.
std::string translateDiskError(std::string_view detail, std::string_view prefix);
// True when the volume of the nearest existing ancestor of `path` has
// `neededBytes` plus a 500 MiB reserve available to this process.
bool checkFreeDiskSpace(const std::filesystem::path& path, std::uint64_t neededBytes,
                        std::string* message);
// True when a probe file can be written and flushed in the nearest existing
// ancestor of `dir`. Leaves neither the probe nor a new directory behind.
bool checkDiskWritable(const std::filesystem::path& dir, std::string* message);
// An export's check before it writes anything: a new file can be written in
// `dir` (or where it would be created), and its volume has `neededBytes`
// and a small margin available. No reserve beyond that: a memory card may
// be filled to the brim. Worded for the export, with the folder's path.
bool checkExportTarget(const std::filesystem::path& dir, std::uint64_t neededBytes, std::string* message);

}  // namespace lum

#pragma once

namespace lum {
class CommandDispatcher;
class SessionRoots;
}  // namespace lum

namespace lum::mac {

// Registers list_directory, read_file_base64, convert_file_src,
// open_directory and delete_photo_files. Reading and deleting are confined to
// `roots`, which must outlive the dispatcher. The handlers keep no state and
// run on any thread.
void RegisterFiles(CommandDispatcher& dispatcher, SessionRoots& roots);

}  // namespace lum::mac

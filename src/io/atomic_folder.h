// Replacing a whole folder so that it is never seen half-written: the
// report folder. The new content is written into a fresh folder beside the
// target, which then takes the target's place in one step:
//
//   io::FreshFolder fresh(target);               // "<target>.tmp<pid>", made exclusively
//   if (fresh.error() != 0) ...                  // cannot make it (errno value)
//   ... write the files into fresh.path() ...
//   if (int e = fresh.replace(target)) ...       // target untouched on failure
//                                                // destructor: a fresh folder not
//                                                // put in place is removed
//
// replace() flushes the fresh folder to disk and exchanges it with the
// target (renameat2 with RENAME_EXCHANGE: both names stay valid throughout,
// each naming a complete folder), then removes the earlier content, which
// the exchange left under the fresh name. A target that does not exist yet
// is simply renamed into place. Where the file system cannot exchange, the
// target is renamed aside ("<target>.old<pid>") and the fresh folder into
// its place, with interrupts held between the two renames; only a crash
// between them leaves the target missing, its earlier content then aside.
// So after a failure, or an interrupt at any moment, the target holds its
// earlier content or the new one, whole. The target is replaced whole:
// whatever it held before goes, so it must hold nothing the caller does not
// mean to replace (the caller checks; the earlier content is removed one
// level deep, and a folder with entries inside it is left, with an error).
//
// The fresh folder, and the earlier content once set aside, are registered
// for removal on an interrupt (io/interrupt_cleanup.h). The target is a
// path as given (relative to the current folder or absolute); its last
// component is not a link (the caller resolves one).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "io/interrupt_cleanup.h"

namespace vrfb::io {

// How replace() puts the fresh folder in place: by the exchange, or by the
// two renames that stand in where the file system cannot exchange (which
// the tests choose to cover them).
enum class Swap { Exchange, RenameAside };

class FreshFolder {
 public:
  explicit FreshFolder(const std::filesystem::path& target);
  ~FreshFolder();
  FreshFolder(const FreshFolder&) = delete;
  FreshFolder& operator=(const FreshFolder&) = delete;

  // 0 when the folder was made; otherwise why not (an errno value).
  int error() const { return error_; }
  const std::filesystem::path& path() const { return path_; }

  // Puts the fresh folder in the place of `target` and removes the
  // target's earlier content. Returns 0, or the reason (an errno value) the
  // step that failed gave: a flush or the exchange (the target is then
  // untouched and the fresh folder is removed by the destructor), or the
  // removal of the earlier content (the new content is then in place, and
  // the earlier one is left under the name removalLeft() gives).
  int replace(const std::filesystem::path& target, Swap swap = Swap::Exchange);
  const std::filesystem::path& removalLeft() const { return removalLeft_; }

 private:
  int swapInto(const std::filesystem::path& target, Swap swap, bool& exchanged);

  std::filesystem::path path_;
  std::filesystem::path removalLeft_;
  std::optional<ScopedLeftover> leftover_;  // the fresh folder while it is ours
  int error_ = 0;
  bool placed_ = false;
};

}  // namespace vrfb::io

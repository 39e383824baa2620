#include "dos/tree_access.h"

#include <cerrno>
#include <new>

#include "base/run_error.h"
#include "dos/diagnostics.h"

namespace zephalon {

ActingAs::ActingAs(AccountRights& rights, const FileIdentity& identity, std::nothrow_t)
    : rights_(rights), previous_(rights.current_) {
  if (identity == previous_) {
    taken_ = true;
    return;
  }
  error_ = rights_.host_.useIdentity(identity);
  if (error_ != 0) return;
  rights_.current_ = identity;
  taken_ = changed_ = true;
}

ActingAs::ActingAs(AccountRights& rights, const FileIdentity& identity) : ActingAs(rights, identity, std::nothrow) {
  if (taken_) return;
  noteHostError(-error_);
  noteFailureCause("the rights of the account that owns it could not be taken");
  raiseRunError(kPathFileAccessError);
}

ActingAs::~ActingAs() {
  // Giving back the superuser's rights cannot fail on Linux; should it,
  // the work that follows runs with less than it would, never with more.
  if (changed_ && rights_.host_.useIdentity(previous_) == 0) rights_.current_ = previous_;
}

int refusalOfOpened(HostFileSystem& host, int fd, bool writing, HostFileInfo* info) {
  HostFileInfo own;
  HostFileInfo& described = info != nullptr ? *info : own;
  const int result = host.describe(fd, described);
  if (result < 0) return result;
  if (!described.isRegular) return -EINVAL;
  if (writing && described.links > 1) return -EMLINK;
  return 0;
}

OpenedDirectory::~OpenedDirectory() {
  if (fd_ >= 0) host_.close(fd_);
}

int OpenedDirectory::take(int fd, bool asOwner, const std::string& hostPath) {
  if (fd < 0) return fd;
  fd_ = fd;
  try {
    OpenedDirectoryFacts facts = host_.factsOfOpenedDirectory(fd_, asOwner);
    if (facts.described < 0) return facts.described;
    // A directory root owns is worked on with the run's own rights: an
    // identity of user 0 keeps every right of root, so taking it would
    // only cost calls.
    if (asOwner && facts.info.owner != 0) rights_ = FileIdentity::ofAccount(facts.info.owner, facts.info.group);
    canonicalPath_ = facts.located < 0 ? canonicalHostPath(hostPath) : std::move(facts.location);
  } catch (const std::bad_alloc&) {
    return -ENOMEM;
  }
  return 0;
}

}  // namespace zephalon

#include "lock_floor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kShared = "dosemu2_sh";
constexpr const char* kGuards = "dosemu2_ex";

enum Marker : unsigned { Compat = 1, Noncompat = 2, DenyRead = 4, DenyWrite = 8, Read = 16, Write = 32 };
constexpr Marker kMarkers[] = {Compat, Noncompat, DenyRead, DenyWrite, Read, Write};

const char* suffixOf(Marker marker) {
  switch (marker) {
    case Compat: return ".compat";
    case Noncompat: return ".noncompat";
    case DenyRead: return ".denyR";
    case DenyWrite: return ".denyW";
    case Read: return ".R";
    case Write: return ".W";
  }
  return "";
}

// The refusal rules: compat always; deny-read against reading, deny-write
// against writing, read against denying reads, write against denying writes.
unsigned refusing(LockFloor::Mode mode) {
  switch (mode) {
    case LockFloor::Mode::ReadShared: return Compat | DenyRead;
    case LockFloor::Mode::ReadDenyAll: return Compat | DenyRead | Read | Write;
    case LockFloor::Mode::WriteDenyWrite: return Compat | DenyWrite | Write;
  }
  return 0;
}

unsigned claimed(LockFloor::Mode mode) {
  switch (mode) {
    case LockFloor::Mode::ReadShared: return Noncompat | Read;
    case LockFloor::Mode::ReadDenyAll: return Noncompat | DenyRead | DenyWrite | Read;
    case LockFloor::Mode::WriteDenyWrite: return Noncompat | DenyWrite | Write;
  }
  return 0;
}

[[noreturn]] void fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

[[noreturn]] void notAlone(const std::string& name) {
  std::fprintf(stderr, "lock root: %s is held by someone else; a floor needs the root to itself\n", name.c_str());
  std::exit(1);
}

std::string lockNameOf(const std::string& hostPath) {
  std::string name = hostPath;
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

}  // namespace

LockFloor::LockFloor(const std::string& root)
    : root_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      holderPrefix_("LCK.." + std::to_string(::getpid()) + "_"),
      random_(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
              static_cast<unsigned>(::getpid())) {
  if (root_ < 0) fail(root);
}

std::string LockFloor::randomSuffix() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kLetters[random_() % (sizeof kLetters - 1)];
  return suffix;
}

LockFloor::Lock LockFloor::take(bool shared, const std::string& name) {
  const char* kind = shared ? kShared : kGuards;
  Lock lock;
  lock.shared = shared;
  lock.name = name;
  std::string temporary;
  do {
    temporary = name + "." + randomSuffix();
  } while (::mkdirat(root_, temporary.c_str(), 0700) != 0 && errno == EEXIST);
  lock.directory = ::openat(root_, temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (lock.directory < 0 || ::fchmod(lock.directory, 0770) != 0) fail(temporary);
  do {
    lock.holderName = holderPrefix_ + randomSuffix();
    lock.holder = ::openat(lock.directory, lock.holderName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0600);
  } while (lock.holder < 0 && errno == EEXIST);
  if (lock.holder < 0 || ::flock(lock.holder, LOCK_EX | LOCK_NB) != 0) fail(lock.holderName);
  // A guard is the only lock in dosemu2_ex while an open lasts.
  const bool kindMade = shared && sharedHeld_ > 0;
  if (!kindMade && ::mkdirat(root_, kind, 0775) != 0 && errno != EEXIST) fail(kind);
  const std::string inPlace = std::string(kind) + "/" + name;
  if (::renameat(root_, temporary.c_str(), root_, inPlace.c_str()) != 0) {
    if (errno == EEXIST || errno == ENOTEMPTY) notAlone(inPlace);
    fail(inPlace);
  }
  if (::flock(lock.directory, shared ? LOCK_SH | LOCK_NB : LOCK_EX) != 0) fail(inPlace);
  if (shared) ++sharedHeld_;
  return lock;
}

void LockFloor::giveBack(Lock& lock) {
  const char* kind = lock.shared ? kShared : kGuards;
  ::unlinkat(lock.directory, lock.holderName.c_str(), 0);
  ::close(lock.holder);
  ::unlinkat(root_, (std::string(kind) + "/" + lock.name).c_str(), AT_REMOVEDIR);
  ::close(lock.directory);
  if (lock.shared) --sharedHeld_;
  if (!lock.shared || sharedHeld_ == 0) ::unlinkat(root_, kind, AT_REMOVEDIR);
  lock.directory = lock.holder = -1;
  lock.counted = 0;
}

LockFloor::Lock* LockFloor::own(const std::string& name) {
  for (Lock& lock : locks_) {
    if (lock.counted > 0 && lock.name == name) return &lock;
  }
  return nullptr;
}

void LockFloor::probe(const std::string& name) {
  Lock* held = own(name);
  if (held == nullptr) {
    struct stat status;
    if (::fstatat(root_, (std::string(kShared) + "/" + name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      notAlone(name);
    }
    if (errno != ENOENT) fail(name);
    return;
  }
  // Ours: held by someone else when another holder file is in it.
  if (held->listed && ::lseek(held->directory, 0, SEEK_SET) != 0) fail(name);
  held->listed = true;
  alignas(dirent64) char entries[4096];
  for (;;) {
    const ssize_t got = ::getdents64(held->directory, entries, sizeof entries);
    if (got < 0) fail(name);
    if (got == 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      const std::string entryName = entry->d_name;
      if (entryName != "." && entryName != ".." && entryName != held->holderName) notAlone(name);
    }
  }
}

std::size_t LockFloor::claim(const std::string& name) {
  std::size_t slot = locks_.size();
  for (std::size_t i = 0; i < locks_.size(); ++i) {
    if (locks_[i].counted > 0 && locks_[i].name == name) {
      ++locks_[i].counted;
      return i;
    }
    if (locks_[i].counted == 0) slot = i;
  }
  Lock lock = take(true, name);
  lock.counted = 1;
  if (slot == locks_.size()) {
    locks_.push_back(std::move(lock));
  } else {
    locks_[slot] = std::move(lock);
  }
  return slot;
}

LockFloor::Claims LockFloor::open(const std::string& hostPath, Mode mode) {
  const std::string name = lockNameOf(hostPath);
  Lock guard = take(false, name);
  // Nobody can hold a marker in a kind nobody has made.
  struct stat status;
  const bool kindMade =
      sharedHeld_ > 0 || ::fstatat(root_, kShared, &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
  for (Marker marker : kMarkers) {
    if (kindMade && (refusing(mode) & marker) != 0) probe(name + suffixOf(marker));
  }
  Claims claims;
  for (Marker marker : kMarkers) {
    if ((claimed(mode) & marker) != 0) claims.push_back(claim(name + suffixOf(marker)));
  }
  claims.push_back(claim(name));
  giveBack(guard);
  return claims;
}

LockFloor::Claims LockFloor::holdAgainstWriters(const std::string& hostPath) {
  const std::string name = lockNameOf(hostPath);
  Claims claims;
  for (const std::string& held : {name + suffixOf(Noncompat), name + suffixOf(DenyWrite), name}) {
    Lock* lock = own(held);
    if (lock == nullptr) {
      std::fprintf(stderr, "a hold needs the claims of the list's copy: %s\n", held.c_str());
      std::exit(2);
    }
    ++lock->counted;
    claims.push_back(static_cast<std::size_t>(lock - locks_.data()));
  }
  return claims;
}

void LockFloor::close(Claims& claims) {
  for (std::size_t index : claims) {
    if (--locks_[index].counted == 0) giveBack(locks_[index]);
  }
  claims.clear();
}

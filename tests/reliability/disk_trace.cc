#include "reliability/disk_trace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace zephalon::testing {
namespace {

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool creates(HostOpenMode mode) {
  return mode == HostOpenMode::Create || mode == HostOpenMode::CreateReadWrite ||
         mode == HostOpenMode::CreateExclusive || mode == HostOpenMode::CreatePrivate;
}

void walk(const std::string& path, DiskState& state) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISREG(info.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    state.files[path] = bytes.str();
    return;
  }
  if (!S_ISDIR(info.st_mode)) return;
  state.directories.insert(path);
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  for (const std::string& name : names) walk(path + "/" + name, state);
}

}  // namespace

DiskTrace::DiskTrace(HostFileSystem& inner, std::vector<std::string> roots)
    : ForwardingFileSystem(inner), roots_(std::move(roots)) {
  DiskState now;
  for (const std::string& root : roots_) walk(root, now);
  for (const auto& [path, bytes] : now.files) {
    struct stat info;
    if (lstat(path.c_str(), &info) == 0) initialNodes_[path] = info.st_ino;
  }
}

bool DiskTrace::watched(const std::string& path) const {
  return std::any_of(roots_.begin(), roots_.end(), [&](const std::string& root) {
    return path == root || path.compare(0, root.size() + 1, root + "/") == 0;
  });
}

std::string DiskTrace::entryPath(int directoryFd, const std::string& name) {
  std::string directory;
  if (inner_.locationOf(directoryFd, directory) != 0) return "";
  return name == "." ? directory : directory + "/" + name;
}

int DiskTrace::opened(int fd, const std::string& path, bool existed) {
  if (fd < 0 || existed || !watched(path)) return fd;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    events.push_back(DiskEvent{DiskEvent::Created, path, "", static_cast<uint64_t>(info.st_ino), 0, ""});
  }
  return fd;
}

int DiskTrace::open(const std::string& path, HostOpenMode mode) {
  struct stat info;
  const bool existed = !creates(mode) || lstat(path.c_str(), &info) == 0;
  return opened(ForwardingFileSystem::open(path, mode), path, existed);
}

int DiskTrace::openBeneath(const std::string& root, const std::string& relative, HostOpenMode mode, LinkRule rule) {
  const std::string path = relative.empty() ? root : root + "/" + relative;
  struct stat info;
  const bool existed = !creates(mode) || lstat(path.c_str(), &info) == 0;
  return opened(ForwardingFileSystem::openBeneath(root, relative, mode, rule), path, existed);
}

int DiskTrace::openInDirectory(int directoryFd, const std::string& name, HostOpenMode mode) {
  struct stat info;
  const bool existed = !creates(mode) || fstatat(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  const std::string path = creates(mode) ? entryPath(directoryFd, name) : "";
  return opened(ForwardingFileSystem::openInDirectory(directoryFd, name, mode), path, existed);
}

int DiskTrace::removeInDirectory(int directoryFd, const std::string& name) {
  const std::string path = entryPath(directoryFd, name);
  const int result = ForwardingFileSystem::removeInDirectory(directoryFd, name);
  if (result == 0 && watched(path)) events.push_back(DiskEvent{DiskEvent::Removed, path, "", 0, 0, ""});
  return result;
}

int DiskTrace::removeDirectory(int directoryFd, const std::string& name) {
  const std::string path = entryPath(directoryFd, name);
  const int result = ForwardingFileSystem::removeDirectory(directoryFd, name);
  if (result == 0 && watched(path)) events.push_back(DiskEvent{DiskEvent::Removed, path, "", 0, 0, ""});
  return result;
}

int DiskTrace::makeDirectory(int directoryFd, const std::string& name, mode_t mode) {
  const std::string path = entryPath(directoryFd, name);
  const int result = ForwardingFileSystem::makeDirectory(directoryFd, name, mode);
  if (result == 0 && watched(path)) events.push_back(DiskEvent{DiskEvent::MadeDirectory, path, "", 0, 0, ""});
  return result;
}

int DiskTrace::makeTemporaryFile(int directoryFd, std::string& name) {
  const int fd = ForwardingFileSystem::makeTemporaryFile(directoryFd, name);
  return fd >= 0 ? opened(fd, entryPath(directoryFd, name), false) : fd;
}

int DiskTrace::renameEntry(int fromDirectoryFd, const std::string& from, int toDirectoryFd, const std::string& to) {
  const std::string fromPath = entryPath(fromDirectoryFd, from);
  const std::string toPath = entryPath(toDirectoryFd, to);
  const int result = ForwardingFileSystem::renameEntry(fromDirectoryFd, from, toDirectoryFd, to);
  if (result == 0 && watched(fromPath)) events.push_back(DiskEvent{DiskEvent::Renamed, fromPath, toPath, 0, 0, ""});
  return result;
}

ssize_t DiskTrace::write(int fd, const void* buffer, size_t size) {
  const off_t offset = lseek(fd, 0, SEEK_CUR);
  const ssize_t n = ForwardingFileSystem::write(fd, buffer, size);
  std::string path;
  struct stat info;
  if (n > 0 && offset >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && inner_.locationOf(fd, path) == 0 &&
      watched(path)) {
    events.push_back(DiskEvent{DiskEvent::Wrote, path, "", static_cast<uint64_t>(info.st_ino),
                               static_cast<uint64_t>(offset),
                               std::string(static_cast<const char*>(buffer), static_cast<std::size_t>(n))});
  }
  return n;
}

int DiskTrace::truncate(int fd, off_t length) {
  const int result = ForwardingFileSystem::truncate(fd, length);
  std::string path;
  struct stat info;
  if (result == 0 && fstat(fd, &info) == 0 && inner_.locationOf(fd, path) == 0 && watched(path)) {
    events.push_back(DiskEvent{DiskEvent::Cut, path, "", static_cast<uint64_t>(info.st_ino),
                               static_cast<uint64_t>(length), ""});
  }
  return result;
}

void DiskTrace::synced(int fd) {
  std::string path;
  struct stat info;
  if (fstat(fd, &info) != 0 || inner_.locationOf(fd, path) != 0) return;
  // A directory above the roots holds their own entries: its syncs count.
  if (S_ISDIR(info.st_mode)) {
    events.push_back(DiskEvent{DiskEvent::SyncedDirectory, path, "", 0, 0, ""});
  } else if (S_ISREG(info.st_mode) && watched(path)) {
    events.push_back(DiskEvent{DiskEvent::SyncedFile, path, "", static_cast<uint64_t>(info.st_ino), 0, ""});
  }
}

int DiskTrace::sync(int fd) {
  const int result = ForwardingFileSystem::sync(fd);
  if (result == 0) synced(fd);
  return result;
}

HostFileSystem::StartedSync DiskTrace::startSync(int fd) { return StartedSync{fd, 0, -1}; }

// Done only when the run waits for it: a sync begun may not have reached
// the disk until then.
int DiskTrace::finishSync(StartedSync& started) { return started.fd < 0 ? started.outcome : sync(started.fd); }

DiskState diskStateOf(const std::vector<std::string>& roots) {
  DiskState state;
  for (const std::string& root : roots) walk(root, state);
  return state;
}

const char* cutKeepsName(CutKeeps keeps) {
  switch (keeps) {
    case CutKeeps::Nothing:
      return "nothing unflushed kept";
    case CutKeeps::Everything:
      return "everything kept";
    case CutKeeps::EntriesOnly:
      return "entries kept, unflushed bytes lost";
    case CutKeeps::BytesOnly:
      return "unflushed bytes kept, entries lost";
    case CutKeeps::SomeBytes:
      return "entries kept, unflushed bytes kept in part";
  }
  return "?";
}

namespace {

struct Entry {
  bool directory = false;
  uint64_t node = 0;
};

struct DataOp {
  bool cut;
  uint64_t offset;  // or the length cut to
  std::string bytes;
};

struct NodeBytes {
  std::string durable;
  std::string current;
  std::vector<DataOp> pending;
};

struct DirectoryOp {
  DiskEvent event;
  std::set<std::string> unsynced;  // the directories still to be synced for it to be on the disk
};

void applyData(std::string& bytes, const DataOp& op) {
  if (op.cut) {
    bytes.resize(op.offset);
    return;
  }
  if (bytes.size() < op.offset + op.bytes.size()) bytes.resize(op.offset + op.bytes.size());
  std::memcpy(&bytes[op.offset], op.bytes.data(), op.bytes.size());
}

void applyEntry(std::map<std::string, Entry>& entries, const DiskEvent& event) {
  switch (event.kind) {
    case DiskEvent::Created:
      entries[event.path] = Entry{false, event.node};
      break;
    case DiskEvent::MadeDirectory:
      entries[event.path] = Entry{true, 0};
      break;
    case DiskEvent::Removed:
      entries.erase(event.path);
      break;
    case DiskEvent::Renamed: {
      const auto from = entries.find(event.path);
      if (from == entries.end()) break;
      const Entry moved = from->second;
      entries.erase(from);
      entries[event.to] = moved;
      break;
    }
    default:
      break;
  }
}

}  // namespace

DiskState stateAfterCut(const DiskState& before, const std::map<std::string, uint64_t>& initialNodes,
                        const std::vector<DiskEvent>& events, std::size_t at, CutKeeps keeps, unsigned seed) {
  std::map<std::string, Entry> initial;
  std::map<uint64_t, NodeBytes> nodes;
  for (const std::string& directory : before.directories) initial[directory] = Entry{true, 0};
  for (const auto& [path, bytes] : before.files) {
    const uint64_t node = initialNodes.at(path);
    initial[path] = Entry{false, node};
    nodes[node] = NodeBytes{bytes, bytes, {}};
  }
  std::vector<DirectoryOp> directoryOps;
  for (std::size_t i = 0; i < at && i < events.size(); ++i) {
    const DiskEvent& event = events[i];
    switch (event.kind) {
      case DiskEvent::Created:
        nodes[event.node] = NodeBytes{};
        directoryOps.push_back(DirectoryOp{event, {parentOf(event.path)}});
        break;
      case DiskEvent::MadeDirectory:
      case DiskEvent::Removed:
        directoryOps.push_back(DirectoryOp{event, {parentOf(event.path)}});
        break;
      case DiskEvent::Renamed:
        directoryOps.push_back(DirectoryOp{event, {parentOf(event.path), parentOf(event.to)}});
        break;
      case DiskEvent::Wrote:
      case DiskEvent::Cut: {
        NodeBytes& node = nodes[event.node];
        const DataOp op{event.kind == DiskEvent::Cut, event.offset, event.bytes};
        applyData(node.current, op);
        node.pending.push_back(op);
        break;
      }
      case DiskEvent::SyncedFile: {
        NodeBytes& node = nodes[event.node];
        node.durable = node.current;
        node.pending.clear();
        break;
      }
      case DiskEvent::SyncedDirectory:
        for (DirectoryOp& op : directoryOps) op.unsynced.erase(event.path);
        break;
      case DiskEvent::Marked:
        break;
    }
  }
  const bool entriesKept = keeps == CutKeeps::Everything || keeps == CutKeeps::EntriesOnly || keeps == CutKeeps::SomeBytes;
  std::map<std::string, Entry> entries = initial;
  for (const DirectoryOp& op : directoryOps) {
    if (op.unsynced.empty() || entriesKept) applyEntry(entries, op.event);
  }
  std::mt19937 random(seed);
  DiskState state;
  for (const auto& [path, entry] : entries) {
    if (entry.directory) {
      state.directories.insert(path);
      continue;
    }
    const NodeBytes& node = nodes[entry.node];
    std::string bytes = node.durable;
    if (keeps == CutKeeps::Everything || keeps == CutKeeps::BytesOnly) {
      bytes = node.current;
    } else if (keeps == CutKeeps::SomeBytes && !node.pending.empty()) {
      const std::size_t kept = std::uniform_int_distribution<std::size_t>(0, node.pending.size())(random);
      for (std::size_t k = 0; k < kept; ++k) {
        DataOp op = node.pending[k];
        // The last write that got to the disk may have got there in part.
        if (k + 1 == kept && !op.cut && !op.bytes.empty()) {
          op.bytes.resize(std::uniform_int_distribution<std::size_t>(1, op.bytes.size())(random));
        }
        applyData(bytes, op);
      }
    }
    state.files[path] = bytes;
  }
  return state;
}

void writeDiskState(const DiskState& state, const std::vector<std::string>& roots) {
  // Files a cut leaves as they were keep their inodes: a power cut does
  // not give the log a new one.
  const DiskState now = diskStateOf(roots);
  for (const auto& [path, bytes] : now.files) {
    if (state.files.count(path) == 0) unlink(path.c_str());
  }
  for (auto directory = now.directories.rbegin(); directory != now.directories.rend(); ++directory) {
    if (state.directories.count(*directory) == 0) {
      const std::string command = "rm -rf '" + *directory + "'";
      if (std::system(command.c_str()) != 0) std::abort();
    }
  }
  for (const std::string& directory : state.directories) mkdir(directory.c_str(), 0700);
  for (const auto& [path, bytes] : state.files) {
    const auto present = now.files.find(path);
    if (present != now.files.end() && present->second == bytes) continue;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
}

}  // namespace zephalon::testing

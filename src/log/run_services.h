#ifndef ZEPHALON_LOG_RUN_SERVICES_H_
#define ZEPHALON_LOG_RUN_SERVICES_H_

namespace zephalon {

class Console;
class DosFileSystem;
class TextFiles;

/// The console and file services one run works with.
struct RunServices {
  Console& console;
  DosFileSystem& dos;
  TextFiles& files;
};

}  // namespace zephalon

#endif  // ZEPHALON_LOG_RUN_SERVICES_H_

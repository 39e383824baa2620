#include "support/private_tmp.h"

namespace zephalon::testing {

PrivateTmpRun runWithPrivateTmp(const TempTree& tree, const std::string& setup, const std::string& program,
                                const std::map<std::string, std::string>& environment,
                                const ProcessOptions& options) {
  // The programs may live under /tmp (a build in a clone there), which the
  // new /tmp hides: they are read before it comes, and run from it.
  const std::string script =
      "set -e\n"
      "[ -n \"$KEEP_LOCKS\" ] || unset ZEPHALON_DOSEMU2_LOCKS\n"
      "exec 8<\"$HOLDER\" 9<\"$PROGRAM\"\n"
      "cd \"$TREE\"\n"
      "mount -t tmpfs tmpfs /tmp\n"
      "mkdir -p /tmp/.programs \"$TREE\"\n"
      "cat <&8 >/tmp/.programs/dosemu2_holder && cat <&9 >/tmp/.programs/program\n"
      "exec 8<&- 9<&-\n"
      "chmod 755 /tmp/.programs /tmp/.programs/*\n"
      "HOLDER=/tmp/.programs/dosemu2_holder\n"
      // The tree, hidden by the new /tmp, by the working directory.
      "mount --no-canonicalize --bind . \"$TREE\"\n"
      "cd \"$TREE\"\n" +
      setup +
      "\nstatus=0\n"
      "/tmp/.programs/program bbs.log || status=$?\n"
      "exit $status\n";
  std::map<std::string, std::string> all = environment;
  all["TREE"] = tree.root();
  all["PROGRAM"] = programPath(program);
  all["HOLDER"] = programPath("dosemu2_holder");
  if (environment.count("ZEPHALON_DOSEMU2_LOCKS") != 0) all["KEEP_LOCKS"] = "1";
  PrivateTmpRun run;
  run.result = runProcess("/usr/bin/unshare",
                          {"--mount", "--pid", "--fork", "--mount-proc", "--propagation", "private", "/bin/sh", "-c",
                           script},
                          tree.root(), all, options);
  if (run.result.errors.compare(0, 8, "unshare:") == 0) run.skipped = run.result.errors;
  return run;
}

std::string lockNameOf(const std::string& path) {
  std::string name = path;
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

}  // namespace zephalon::testing

#include "platform/process.h"

#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  if (module != nullptr) return 0;
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  if (!copyText(buffer, size, path)) return 0;
  return static_cast<DWORD>(n);
}

namespace {

HINSTANCE shellResult(std::intptr_t code) { return reinterpret_cast<HINSTANCE>(code); }

// The first executable "xdg-open" in the folders of PATH, or an empty text.
std::string findOpener() {
  const char* env = std::getenv("PATH");
  if (env == nullptr) return {};
  const std::string path = env;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find(':', pos);
    if (end == std::string::npos) end = path.size();
    // An empty PATH element stands for the current folder.
    const std::string candidate =
        (end > pos ? path.substr(pos, end - pos) : std::string(".")) + "/xdg-open";
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
    pos = end + 1;
  }
  return {};
}

}  // namespace

HINSTANCE ShellExecuteA(HWND /*window*/, const char* verb, const char* file, const char* parameters,
                        const char* folder, int /*show*/) {
  if (file == nullptr || file[0] == '\0') return shellResult(2);
  if ((verb != nullptr && verb[0] != '\0') || (parameters != nullptr && parameters[0] != '\0') ||
      (folder != nullptr && folder[0] != '\0'))
    return shellResult(2);
  const std::string opener = findOpener();
  if (opener.empty()) return shellResult(2);

  // Two forks: the middle child starts the handler in a new session and ends at once,
  // so the handler is adopted by init and we only wait for the middle child.
  const pid_t middle = fork();
  if (middle < 0) return shellResult(2);
  if (middle == 0) {
    setsid();
    const pid_t handler = fork();
    if (handler == 0) {
      const int devnull = open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        if (devnull > 2) close(devnull);
      }
      char* const argv[] = {const_cast<char*>(opener.c_str()), const_cast<char*>(file), nullptr};
      execv(opener.c_str(), argv);
      _exit(127);
    }
    _exit(handler < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return shellResult(2);
  return shellResult(42);
}

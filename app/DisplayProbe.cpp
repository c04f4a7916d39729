#include "app/DisplayProbe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace marrowby {

namespace {

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

// An X display that has not accepted the connection by then counts as unreachable.
constexpr auto kXProbeLimit = std::chrono::seconds(3);

// Connects with the X client library itself, so that the display's authorisation counts too; the
// library is looked up at run time because a server without graphics may lack it.
bool XConnects(const char* display) {
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (xcb == nullptr) return false;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  const auto has_error = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool reachable = false;
  if (connect != nullptr && has_error != nullptr && disconnect != nullptr) {
    // An unreachable display still gives a connection object, in an error state.
    if (void* connection = connect(display, nullptr); connection != nullptr) {
      reachable = has_error(connection) == 0;
      disconnect(connection);
    }
  }
  dlclose(xcb);
  return reachable;
}

// Reads one byte from fd, waiting until deadline at most.
bool ReadByteBefore(int fd, char& byte, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wait{fd, POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1;
  }
}

// Leaves the probe child only the descriptor it writes its answer to: standard input, output and
// error on /dev/null and every other inherited descriptor closed, so that a caller waiting for the
// end of its output never waits for the child.
void KeepOnly(int answer) {
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fd == answer) continue;
    if (null >= 0) {
      dup2(null, fd);
    } else {
      close(fd);
    }
  }
  const auto close_from = [](unsigned first, unsigned last) {
    if (first > last) return;
    if (close_range(first, last, 0) == 0) return;
    const long open_max = sysconf(_SC_OPEN_MAX);
    const unsigned end = open_max > 0 ? static_cast<unsigned>(std::min(open_max, 1L << 16)) : 1024;
    for (unsigned fd = first; fd < end && fd <= last; ++fd) close(static_cast<int>(fd));
  };
  const auto kept = static_cast<unsigned>(answer);
  close_from(3, kept - 1);
  close_from(kept + 1, ~0U);
}

// The library's connect waits without limit for a host or a server that does not answer, so it
// runs in a child process that is killed when the display has not answered in time.
bool XDisplayReachable() {
  const std::string display(Environment("DISPLAY"));
  if (display.empty()) return false;
  int answer[2];
  if (pipe2(answer, O_CLOEXEC) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + kXProbeLimit;
  const pid_t parent = getpid();
  // The process has one thread here (the toolkit is not loaded and nothing has started a thread),
  // so the child may do what the parent could, dlopen and malloc included.
  const pid_t child = fork();
  if (child == 0) {
    // The child ends with its parent, also when the parent ended before this took effect.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
    close(answer[0]);
    KeepOnly(answer[1]);
    const char reachable = XConnects(display.c_str()) ? 1 : 0;
    _exit(write(answer[1], &reachable, 1) == 1 ? 0 : 1);
  }
  close(answer[1]);
  char reachable = 0;
  const bool answered = child > 0 && ReadByteBefore(answer[0], reachable, deadline);
  close(answer[0]);
  if (child > 0) {
    if (!answered) kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return answered && reachable == 1;
}

bool WaylandDisplayReachable() {
  const std::string_view name = Environment("WAYLAND_DISPLAY");
  if (name.empty()) return false;
  std::string path(name);
  if (path.front() != '/') {
    const std::string_view folder = Environment("XDG_RUNTIME_DIR");
    if (folder.empty()) return false;
    path = std::string(folder) + "/" + path;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  // Without blocking: a compositor that has stopped taking connections would stall the connect.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const bool reachable =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return reachable;
}

}  // namespace

std::vector<std::string> ChoosePlatforms(std::string_view requested, bool x_reachable,
                                         bool wayland_reachable) {
  std::vector<std::string> platforms;
  const auto add = [&](std::string_view entry) {
    if (std::find(platforms.begin(), platforms.end(), entry) == platforms.end()) {
      platforms.emplace_back(entry);
    }
  };
  for (std::string_view rest = requested; !rest.empty();) {
    const std::string_view entry = rest.substr(0, rest.find(';'));
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
    const std::string_view name = entry.substr(0, entry.find(':'));
    if ((name == "xcb" && x_reachable) || (name.starts_with("wayland") && wayland_reachable)) {
      add(entry);
    }
  }
  if (wayland_reachable) add("wayland");
  if (x_reachable) add("xcb");
  return platforms;
}

Display ProbeDisplay() {
  const bool x = XDisplayReachable();
  const bool wayland = WaylandDisplayReachable();
  return {ChoosePlatforms(Environment("QT_QPA_PLATFORM"), x, wayland)};
}

}  // namespace marrowby

// Times a program as its user sees it: starts it on the X display of DISPLAY, grabs the whole
// screen every 20 ms (MIT-SHM) and reports, counted from just before the program was started:
//   first text   the first grab with at least 90 % of the ink (dark pixels beside light ones) the screen shows
//                once it has first stood still for half a second (the top of the document);
//   ctrl+end     Ctrl+End is then sent (xdotool) and timed until the screen shows its answer:
//                more than kChangedPixels pixels differ from the screen before it, leaving out
//                those that changed on their own just before (a caret, a progress bar);
//   settled      the last grab that differs from the one before by more than kChangedPixels,
//                once nothing has changed for kQuiet (the end of a read still going on);
//   peak memory  the program's peak resident memory (VmHWM) then, in MB.
// The program is stopped at the end (SIGTERM, then SIGKILL).
//
// screen_watch [--no-key] [--quiet-ms N] -- program [arguments...]

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPeriod = std::chrono::milliseconds(20);
constexpr long kChangedPixels = 400;

struct Grabber {
  Display *display = nullptr;
  XImage *image = nullptr;
  XShmSegmentInfo shm{};
  int width = 0;
  int height = 0;

  bool open()
  {
    display = XOpenDisplay(nullptr);
    if (!display || !XShmQueryExtension(display))
      return false;
    const int screen = DefaultScreen(display);
    width = DisplayWidth(display, screen);
    height = DisplayHeight(display, screen);
    image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, nullptr,
                            &shm, width, height);
    if (!image)
      return false;
    shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char *>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    XShmAttach(display, &shm);
    XSync(display, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    return true;
  }

  // The screen as 32-bit pixels.
  std::vector<unsigned> grab()
  {
    XShmGetImage(display, DefaultRootWindow(display), image, 0, 0, AllPlanes);
    std::vector<unsigned> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      std::memcpy(pixels.data() + static_cast<size_t>(y) * width, image->data + static_cast<size_t>(y) * image->bytes_per_line,
                  static_cast<size_t>(width) * 4);
    return pixels;
  }
};

// Dark pixels beside a light one: the edges of text (a dark screen background has none).
long ink(const std::vector<unsigned> &pixels)
{
  const auto dark = [](unsigned p) { return ((p >> 16) & 0xff) < 96 && ((p >> 8) & 0xff) < 96 && (p & 0xff) < 96; };
  const auto light = [](unsigned p) { return ((p >> 16) & 0xff) > 160 && ((p >> 8) & 0xff) > 160 && (p & 0xff) > 160; };
  long n = 0;
  for (size_t i = 1; i < pixels.size(); ++i)
    n += dark(pixels[i]) && light(pixels[i - 1]);
  return n;
}

long changed(const std::vector<unsigned> &a, const std::vector<unsigned> &b, const std::vector<bool> *noisy = nullptr)
{
  long n = 0;
  for (size_t i = 0; i < a.size(); ++i)
    n += a[i] != b[i] && !(noisy && (*noisy)[i]);
  return n;
}

double ms(Clock::time_point from, Clock::time_point to)
{
  return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

int main(int argc, char **argv)
{
  bool sendKey = true;
  auto quiet = std::chrono::milliseconds(1500);
  int first = 1;
  for (; first < argc && std::strcmp(argv[first], "--") != 0; ++first) {
    if (std::strcmp(argv[first], "--no-key") == 0)
      sendKey = false;
    else if (std::strcmp(argv[first], "--quiet-ms") == 0 && first + 1 < argc)
      quiet = std::chrono::milliseconds(std::atoi(argv[++first]));
  }
  if (first + 1 >= argc) {
    std::fprintf(stderr, "usage: screen_watch [--no-key] [--quiet-ms N] -- program [arguments...]\n");
    return 2;
  }
  Grabber grabber;
  if (!grabber.open()) {
    std::fprintf(stderr, "screen_watch: no X display with MIT-SHM\n");
    return 2;
  }

  struct Frame {
    Clock::time_point at;
    long ink;
  };
  std::vector<Frame> frames;
  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[first + 1], argv + first + 1);
    _exit(127);
  }

  // Until the screen has stood still for half a second with something drawn.
  // Still: the ink stays within 1 % (a progress bar may move meanwhile).
  std::vector<unsigned> previous = grabber.grab();
  Clock::time_point stillSince = Clock::now();
  Clock::time_point next = Clock::now();
  const long blank = ink(previous);
  long stillInk = blank;
  for (;;) {
    next += kPeriod;
    std::this_thread::sleep_until(next);
    std::vector<unsigned> now = grabber.grab();
    const Clock::time_point at = Clock::now();
    frames.push_back({at, ink(now)});
    if (std::labs(frames.back().ink - stillInk) > std::max(200L, (stillInk - blank) / 100)) {
      stillSince = at;
      stillInk = frames.back().ink;
    }
    previous = std::move(now);
    if (frames.back().ink > blank + 2000 && at - stillSince >= std::chrono::milliseconds(500))
      break;
    if (at - start > std::chrono::seconds(120))
      break;
  }
  const long shown = frames.back().ink;
  double firstText = -1;
  for (const Frame &frame : frames)
    if (frame.ink - blank >= (shown - blank) * 9 / 10) {
      firstText = ms(start, frame.at);
      break;
    }

  double ctrlEnd = -1;
  double ctrlEndFromStart = -1;
  Clock::time_point lastChange = Clock::now();
  if (sendKey) {
    // What changes on its own is not the answer.
    std::vector<bool> noisy(previous.size(), false);
    std::vector<unsigned> before = previous;
    for (int i = 0; i < 30; ++i) { // 600 ms: the caret blinks at least once
      std::this_thread::sleep_for(kPeriod);
      std::vector<unsigned> now = grabber.grab();
      for (size_t p = 0; p < now.size(); ++p)
        if (now[p] != before[p])
          noisy[p] = true;
    }
    before = grabber.grab();
    const Clock::time_point pressed = Clock::now();
    if (std::system("xdotool key ctrl+End") != 0)
      std::fprintf(stderr, "screen_watch: xdotool failed\n");
    next = Clock::now();
    for (;;) {
      next += kPeriod;
      std::this_thread::sleep_until(next);
      std::vector<unsigned> now = grabber.grab();
      if (changed(now, before, &noisy) > kChangedPixels) {
        ctrlEnd = ms(pressed, Clock::now());
        ctrlEndFromStart = ms(start, Clock::now());
        previous = std::move(now);
        break;
      }
      if (Clock::now() - pressed > std::chrono::seconds(60))
        break;
    }
    lastChange = Clock::now();
  }

  // Until nothing changes for the quiet time.
  next = Clock::now();
  for (;;) {
    next += kPeriod;
    std::this_thread::sleep_until(next);
    std::vector<unsigned> now = grabber.grab();
    const Clock::time_point at = Clock::now();
    if (changed(now, previous) > kChangedPixels)
      lastChange = at;
    previous = std::move(now);
    if (at - lastChange >= quiet || at - start > std::chrono::seconds(300))
      break;
  }
  std::printf("first text %.0f ms\nctrl+end %.0f ms after the key, %.0f ms from the start\nsettled %.0f ms\n", firstText,
              ctrlEnd, ctrlEndFromStart, ms(start, lastChange));
  std::ifstream status("/proc/" + std::to_string(child) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0)
      std::printf("peak memory %.1f MB\n", std::strtod(line.c_str() + 6, nullptr) * 1024 / 1e6);
  kill(child, SIGTERM);
  for (int i = 0; i < 50 && waitpid(child, nullptr, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return 0;
}

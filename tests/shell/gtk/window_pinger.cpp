/*
 * Measures whether an X client keeps answering _NET_WM_PING. A background thread sends one window
 * a ping at a fixed interval, and records when each ping is answered and when the window is
 * unmapped. The constructor starts the thread only when a display opens and the window is nonzero.
 * The destructor sets a stop flag under the mutex and joins the thread. pings() and unmapped()
 * return copies taken under that mutex, so tests can read them while the thread runs. ping_figures
 * summarizes a stretch of time from such a copy.
 */
#include "window_pinger.hpp"

#include <poll.h>

#include <algorithm>
#include <cstdio>

// Last: Xlib's macros (None, Status, True, ...) would break the headers above.
#include <X11/Xlib.h>

namespace brisko::testing {

namespace {

// The timestamps of this pinger's pings: far from any server time openbox's own pings carry, so
// that an answer to one of them is never taken for an answer to ours.
constexpr unsigned long kFirstStamp = 0x5a000000UL;

// A window gone between two pings is not this pinger's fault to report.
int ignore_errors(Display* /*display*/, XErrorEvent* /*error*/) { return 0; }

}  // namespace

// The gap is kept in milliseconds and shown in seconds with one decimal, e.g. 1500 ms as 1.5 s.
std::string PingFigures::text() const {
  char line[120];
  std::snprintf(line, sizeof line, "%zu of %zu pings answered, largest gap %.1f s", answered, sent,
                static_cast<double>(largest_gap.count()) / 1000.0);
  return line;
}

// Pings sent in [from, to) are counted, and of those, the ones answered before `to`. The gaps run
// between successive answers inside (from, to), with `from` and `to` themselves as bounds, so
// silence at either end counts. Example: from 0 s to 10 s with answers at 2 s and 3 s gives gaps
// of 2, 1 and 7 s, so the largest is 7 s.
PingFigures ping_figures(const std::vector<WindowPing>& pings, SteadyTime from, SteadyTime to) {
  PingFigures figures;
  std::vector<SteadyTime> answers{from, to};
  for (const WindowPing& ping : pings) {
    if (ping.sent >= from && ping.sent < to) {
      ++figures.sent;
      if (ping.answered && *ping.answered < to) ++figures.answered;
    }
    if (ping.answered && *ping.answered > from && *ping.answered < to) {
      answers.push_back(*ping.answered);
    }
  }
  // The bounds were pushed first, so sorting is what puts them at the ends.
  std::sort(answers.begin(), answers.end());
  for (std::size_t i = 1; i < answers.size(); ++i) {
    figures.largest_gap = std::max(
        figures.largest_gap,
        std::chrono::duration_cast<std::chrono::milliseconds>(answers[i] - answers[i - 1]));
  }
  return figures;
}

WindowPinger::WindowPinger(unsigned long window, std::chrono::milliseconds interval)
    : window_(window), interval_(interval) {
  // The thread takes this connection and closes it when it ends. On failure, connected_ stays
  // false and no thread runs.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || window == 0) {
    if (display != nullptr) XCloseDisplay(display);
    return;
  }
  connected_ = true;
  thread_ = std::thread([this, display] { run(display); });
}

WindowPinger::~WindowPinger() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The thread checks stopping_ at least every 50 ms, the cap on its poll.
  if (thread_.joinable()) thread_.join();
}

std::vector<WindowPing> WindowPinger::pings() const {
  std::lock_guard lock(mutex_);
  return pings_;
}

std::vector<SteadyTime> WindowPinger::unmapped() const {
  std::lock_guard lock(mutex_);
  return unmapped_;
}

// Rechecks a fresh copy every 50 ms and returns true once any ping at all has an answer.
bool WindowPinger::wait_answered(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto all = pings();
    if (std::any_of(all.begin(), all.end(), [](const WindowPing& p) { return p.answered; })) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void WindowPinger::run(void* opened) {
  auto* display = static_cast<Display*>(opened);
  XSetErrorHandler(&ignore_errors);
  const Window root = DefaultRootWindow(display);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  // The client answers by sending the ping back to the root window, to whoever selects
  // SubstructureNotify there; StructureNotify on the window itself tells of its unmapping.
  XSelectInput(display, root, SubstructureNotifyMask);
  XSelectInput(display, window_, StructureNotifyMask);
  XFlush(display);

  auto next = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    const auto now = std::chrono::steady_clock::now();
    // One ping per pass. `next` advances from itself, not from now, so after a stall the missed
    // pings go out on consecutive passes.
    if (now >= next) {
      std::size_t index = 0;
      {
        std::lock_guard lock(mutex_);
        index = pings_.size();
        // The ping is recorded before it is sent, so that its index is the stamp it carries.
        pings_.push_back({now, std::nullopt});
      }
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window_;
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(ping);
      // The stamp is kFirstStamp plus the index, e.g. the third ping carries kFirstStamp + 2. An
      // answer maps back to its ping by subtraction.
      event.xclient.data.l[1] = static_cast<long>(kFirstStamp + index);
      event.xclient.data.l[2] = static_cast<long>(window_);
      XSendEvent(display, window_, False, NoEventMask, &event);
      XFlush(display);
      next += interval_;
    }
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      const auto at = std::chrono::steady_clock::now();
      if (event.type == ClientMessage && event.xclient.message_type == protocols &&
          static_cast<Atom>(event.xclient.data.l[0]) == ping &&
          static_cast<unsigned long>(event.xclient.data.l[2]) == window_) {
        const auto stamp = static_cast<unsigned long>(event.xclient.data.l[1]);
        std::lock_guard lock(mutex_);
        // The first check keeps the subtraction from wrapping. Only stamps naming a recorded ping
        // are taken, and only the first answer to each is kept.
        if (stamp >= kFirstStamp && stamp - kFirstStamp < pings_.size() &&
            !pings_[stamp - kFirstStamp].answered) {
          pings_[stamp - kFirstStamp].answered = at;
        }
      } else if (event.type == UnmapNotify && event.xunmap.window == window_) {
        std::lock_guard lock(mutex_);
        unmapped_.push_back(at);
      }
    }
    // The time until the next ping, clamped to 0–50 ms. Overdue pings do not wait, and events wake
    // the poll early.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        next - std::chrono::steady_clock::now());
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    ::poll(&connection, 1, static_cast<int>(std::clamp<long long>(wait.count(), 0, 50)));
  }
  XCloseDisplay(display);
}

}  // namespace brisko::testing

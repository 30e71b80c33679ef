#include "rtf/RtfMappedFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesmo::rtf {

namespace {
// What stays behind the read: a group being read may look back at its own bytes.
constexpr std::size_t kKeptBehind = std::size_t(256) << 10;
// Given back in steps of at least this much: one system call per step.
constexpr std::size_t kReleaseStep = std::size_t(1) << 20;

// A file cut short by another program while it is mapped makes the pages past its new end
// fault (SIGBUS). Those of our mappings read as zero bytes instead, which the reader passes
// over as no text: the document ends where the file now does, as a file cut short.
struct Mapped {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
};
constexpr std::size_t kMaxMapped = 64;
constexpr std::uintptr_t kClaimed = 1; // a slot being filled
std::array<Mapped, kMaxMapped> g_mapped;
std::uintptr_t g_pageSize = 4096;
struct sigaction g_previous {};
std::once_flag g_handlerInstalled;

void onBusError(int signal, siginfo_t *info, void *context)
{
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (const Mapped &mapped : g_mapped) {
    const std::uintptr_t begin = mapped.begin.load(std::memory_order_acquire);
    if (begin > kClaimed && address >= begin && address < mapped.end.load(std::memory_order_acquire)) {
      void *page = reinterpret_cast<void *>(address & ~(g_pageSize - 1));
      if (::mmap(page, g_pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED)
        return;
    }
  }
  // Not one of ours: as it would have been without this handler.
  if ((g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_sigaction) {
    g_previous.sa_sigaction(signal, info, context);
    return;
  }
  if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(signal);
    return;
  }
  ::sigaction(SIGBUS, &g_previous, nullptr); // the faulting access, made again, ends the program
}

void installHandler()
{
  g_pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &g_previous);
}

Mapped *registerMapping(const char *data, std::size_t size)
{
  std::call_once(g_handlerInstalled, installHandler);
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  for (Mapped &mapped : g_mapped) {
    std::uintptr_t free = 0;
    if (mapped.begin.compare_exchange_strong(free, kClaimed, std::memory_order_acq_rel)) {
      mapped.end.store(begin + size, std::memory_order_release);
      mapped.begin.store(begin, std::memory_order_release);
      return &mapped;
    }
  }
  return nullptr;
}
} // namespace

std::shared_ptr<MappedFile> MappedFile::map(int fd)
{
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
    return nullptr;
  const auto size = static_cast<std::size_t>(st.st_size);
  void *data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED)
    return nullptr;
  Mapped *guard = registerMapping(static_cast<const char *>(data), size);
  if (!guard) { // too many files mapped at once: this one is read as usual
    ::munmap(data, size);
    return nullptr;
  }
  // Read from start to end: the system reads ahead of the faults.
  (void)::madvise(data, size, MADV_SEQUENTIAL);
  return std::shared_ptr<MappedFile>(new MappedFile(static_cast<const char *>(data), size, guard));
}

MappedFile::~MappedFile()
{
  static_cast<Mapped *>(m_guard)->begin.store(0, std::memory_order_release);
  ::munmap(const_cast<char *>(m_data), m_size);
}

QByteArray MappedFile::bytes() const { return QByteArray::fromRawData(m_data, static_cast<qsizetype>(m_size)); }

void MappedFile::passed(std::size_t offset)
{
  if (offset <= kKeptBehind)
    return;
  const std::size_t page = g_pageSize;
  const std::size_t upTo = std::min(offset - kKeptBehind, m_size) / page * page;
  std::size_t released = m_released.load(std::memory_order_relaxed);
  if (upTo < released + kReleaseStep || !m_released.compare_exchange_strong(released, upTo))
    return;
  // Private and never written: the pages are dropped from this process only, and read again
  // from the file if they are looked at.
  (void)::madvise(const_cast<char *>(m_data) + released, upTo - released, MADV_DONTNEED);
}

} // namespace tesmo::rtf

#include "rtf/RtfMappedFile.h"

#include <algorithm>
#include <array>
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

// The files mapped now, for the bus error handler: a file cut short by another program faults
// on its pages past the new end. Slots are taken and given back without a lock, as the handler
// reads them from any thread.
std::array<std::atomic<MappedFile *>, 64> g_mapped{};
struct sigaction g_previous {};

bool watch(MappedFile *file)
{
  for (std::atomic<MappedFile *> &slot : g_mapped) {
    MappedFile *empty = nullptr;
    if (slot.compare_exchange_strong(empty, file))
      return true;
  }
  return false;
}

void unwatch(MappedFile *file)
{
  for (std::atomic<MappedFile *> &slot : g_mapped) {
    MappedFile *expected = file;
    if (slot.compare_exchange_strong(expected, nullptr))
      return;
  }
}
} // namespace

void MappedFile::onBusError(int signal, void *infoPointer, void *context)
{
  auto *info = static_cast<siginfo_t *>(infoPointer);
  const auto *address = static_cast<const char *>(info->si_addr);
  for (std::atomic<MappedFile *> &slot : g_mapped) {
    MappedFile *file = slot.load(std::memory_order_acquire);
    if (!file || address < file->m_data || address >= file->m_data + file->m_size)
      continue;
    // Zero pages from the fault to the mapping's end, in place of the file's missing ones: the
    // faulting read goes on with zeros, and the reader ends on a damaged file.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto *from = reinterpret_cast<char *>(reinterpret_cast<std::uintptr_t>(address) / page * page);
    const std::size_t length = static_cast<std::size_t>(file->m_data + file->m_size - from);
    if (::mmap(from, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
      break;
    file->m_cutShort.store(true, std::memory_order_relaxed);
    return;
  }
  // Not one of ours: what would have happened without this handler.
  if (g_previous.sa_flags & SA_SIGINFO) {
    g_previous.sa_sigaction(signal, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(signal);
  } else {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr); // the fault comes again and ends the program
  }
}

std::shared_ptr<MappedFile> MappedFile::map(int fd)
{
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
    return nullptr;
  const auto size = static_cast<std::size_t>(st.st_size);
  static std::once_flag handlerSet;
  std::call_once(handlerSet, [] {
    struct sigaction action {};
    action.sa_sigaction = [](int signal, siginfo_t *info, void *context) { onBusError(signal, info, context); };
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous);
  });
  void *data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED)
    return nullptr;
  std::shared_ptr<MappedFile> file(new MappedFile(static_cast<const char *>(data), size));
  if (!watch(file.get()))
    return nullptr; // too many at once to be guarded: read as usual
  // Read from start to end: the system reads ahead of the faults.
  (void)::madvise(data, size, MADV_SEQUENTIAL);
  return file;
}

MappedFile::~MappedFile()
{
  unwatch(this);
  ::munmap(const_cast<char *>(m_data), m_size);
}

QByteArray MappedFile::bytes() const { return QByteArray::fromRawData(m_data, static_cast<qsizetype>(m_size)); }

void MappedFile::passed(std::size_t offset)
{
  if (offset <= kKeptBehind)
    return;
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t upTo = std::min(offset - kKeptBehind, m_size) / page * page;
  std::size_t released = m_released.load(std::memory_order_relaxed);
  if (upTo < released + kReleaseStep || !m_released.compare_exchange_strong(released, upTo))
    return;
  // Private and never written: the pages are dropped from this process only, and read again
  // from the file if they are looked at.
  (void)::madvise(const_cast<char *>(m_data) + released, upTo - released, MADV_DONTNEED);
}

} // namespace tesmo::rtf

#include "rtf/RtfMappedFile.h"

#include <algorithm>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesmo::rtf {

namespace {
// What stays behind the read: a group being read may look back at its own bytes.
constexpr std::size_t kKeptBehind = std::size_t(256) << 10;
// Given back in steps of at least this much: one system call per step.
constexpr std::size_t kReleaseStep = std::size_t(1) << 20;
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
  // Read from start to end: the system reads ahead of the faults.
  (void)::madvise(data, size, MADV_SEQUENTIAL);
  return std::shared_ptr<MappedFile>(new MappedFile(static_cast<const char *>(data), size));
}

MappedFile::~MappedFile() { ::munmap(const_cast<char *>(m_data), m_size); }

QByteArray MappedFile::bytes() const { return QByteArray::fromRawData(m_data, static_cast<qsizetype>(m_size)); }

void MappedFile::passed(std::size_t offset)
{
  if (offset <= kKeptBehind)
    return;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t upTo = std::min(offset - kKeptBehind, m_size) / page * page;
  std::size_t released = m_released.load(std::memory_order_relaxed);
  if (upTo < released + kReleaseStep || !m_released.compare_exchange_strong(released, upTo))
    return;
  // Private and never written: the pages are dropped from this process only, and read again
  // from the file if they are looked at.
  (void)::madvise(const_cast<char *>(m_data) + released, upTo - released, MADV_DONTNEED);
}

} // namespace tesmo::rtf

#pragma once
// A file's bytes mapped into memory, read-only, for a read that goes through them once: the
// pages the read has passed are given back to the system as it goes on, so that a big file does
// not stay in the program's memory beside the document made of it, and the read starts on the
// first bytes without waiting for the rest.
//
// The mapping is private: a page given back is read again from the file if it is looked at
// once more. Another program may cut the file short while it is mapped: the bytes past its new
// end then read as zeros instead of stopping the program, and cutShort() tells so.

#include <QByteArray>

#include <atomic>
#include <cstddef>
#include <memory>

namespace tesmo::rtf {

class MappedFile {
public:
  // The regular file open as fd (the descriptor may be closed afterwards); null when it cannot
  // be mapped (not a regular file, empty, no memory), and the caller reads it as usual.
  static std::shared_ptr<MappedFile> map(int fd);
  ~MappedFile();
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;

  // The bytes, without a copy: valid while this object lives.
  QByteArray bytes() const;
  qsizetype size() const { return static_cast<qsizetype>(m_size); }
  // The read has passed offset and will rarely look before it again: the whole pages before
  // it, less a margin, leave the program's memory.
  void passed(std::size_t offset);
  // The file was cut short behind the read: some of bytes() read as zeros, not as the file was.
  bool cutShort() const { return m_cutShort.load(std::memory_order_relaxed); }

private:
  MappedFile(const char *data, std::size_t size) : m_data(data), m_size(size) {}
  static void onBusError(int signal, void *info, void *context);

  const char *m_data;
  std::size_t m_size;
  std::atomic<std::size_t> m_released{0};
  std::atomic<bool> m_cutShort{false};
};

} // namespace tesmo::rtf

#pragma once
// Structured storage: lock-bytes on memory and compound-file (Compound File Binary) storages
// and streams on them. The storage is a real compound file: what a storage writes into its
// lock-bytes can go into an RTF \objdata as it stands, and any compound file read from there
// opens as a storage.

#include "com/Com.h"

#include <QList>
#include <string>

// ---- Modes and kinds -------------------------------------------------------------------

inline constexpr DWORD STGM_DIRECT = 0x00000000;
inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
inline constexpr DWORD STGM_READWRITE = 0x00000002;
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
inline constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr DWORD STGM_TRANSACTED = 0x00010000;
inline constexpr DWORD STGM_CREATE = 0x00001000;
inline constexpr DWORD STGM_FAILIFTHERE = 0x00000000;

inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STGTY_LOCKBYTES = 3;

inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;

inline constexpr DWORD STGC_DEFAULT = 0;

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

// What Stat tells of an element. The name is a plain string here rather than task memory.
struct STATSTG {
  QString pwcsName;
  DWORD type = 0;
  quint64 cbSize = 0;
  DWORD grfMode = 0;
  CLSID clsid;
  DWORD grfStateBits = 0;
};

// ---- Interfaces ------------------------------------------------------------------------

struct ILockBytes : IUnknown {
  static constexpr IID iid{0x0000000A, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT ReadAt(quint64 offset, void *buffer, ULONG count, ULONG *read) = 0;
  virtual HRESULT WriteAt(quint64 offset, const void *buffer, ULONG count, ULONG *written) = 0;
  virtual HRESULT Flush() = 0;
  virtual HRESULT SetSize(quint64 size) = 0;
  virtual HRESULT LockRegion(quint64 offset, quint64 count, DWORD lockType) = 0;
  virtual HRESULT UnlockRegion(quint64 offset, quint64 count, DWORD lockType) = 0;
  virtual HRESULT Stat(STATSTG *stat, DWORD statFlag) = 0;
};
inline constexpr IID IID_ILockBytes = ILockBytes::iid;

struct IStream : IUnknown {
  static constexpr IID iid{0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT Read(void *buffer, ULONG count, ULONG *read) = 0;
  virtual HRESULT Write(const void *buffer, ULONG count, ULONG *written) = 0;
  virtual HRESULT Seek(qint64 move, DWORD origin, quint64 *newPosition) = 0;
  virtual HRESULT SetSize(quint64 size) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT Stat(STATSTG *stat, DWORD statFlag) = 0;
  virtual HRESULT Clone(IStream **stream) = 0;
};
inline constexpr IID IID_IStream = IStream::iid;

struct IStorage : IUnknown {
  static constexpr IID iid{0x0000000B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT CreateStream(LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream **stream) = 0;
  virtual HRESULT OpenStream(LPCOLESTR name, void *reserved1, DWORD mode, DWORD reserved2, IStream **stream) = 0;
  virtual HRESULT CreateStorage(LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2, IStorage **storage) = 0;
  virtual HRESULT OpenStorage(LPCOLESTR name, IStorage *priority, DWORD mode, void *exclude, DWORD reserved,
                              IStorage **storage) = 0;
  // Copies every element (and the class id) into the destination, replacing same-named ones.
  virtual HRESULT CopyTo(DWORD excludeCount, const IID *exclude, void *snbExclude, IStorage *destination) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  // The elements directly inside, in name order (this layer's stand-in for IEnumSTATSTG).
  virtual HRESULT EnumElements(QList<STATSTG> *elements) = 0;
  virtual HRESULT DestroyElement(LPCOLESTR name) = 0;
  virtual HRESULT RenameElement(LPCOLESTR oldName, LPCOLESTR newName) = 0;
  virtual HRESULT SetClass(REFCLSID clsid) = 0;
  virtual HRESULT SetStateBits(DWORD stateBits, DWORD mask) = 0;
  virtual HRESULT Stat(STATSTG *stat, DWORD statFlag) = 0;
};
inline constexpr IID IID_IStorage = IStorage::iid;

// ---- Creation --------------------------------------------------------------------------

// Lock-bytes on a memory block. Only a new block is supported (memory none): the block lives
// as long as the lock-bytes when deleteOnRelease is set (any non-zero value).
HRESULT CreateILockBytesOnHGlobal(void *memory, BOOL deleteOnRelease, ILockBytes **lockBytes);
// Creates an empty compound file on the lock-bytes (STGM_CREATE replaces what they held).
HRESULT StgCreateDocfileOnILockBytes(ILockBytes *lockBytes, DWORD mode, DWORD reserved, IStorage **storage);
// Opens the compound file the lock-bytes hold; STG_E_FILEALREADYEXISTS when they hold no
// compound file, STG_E_DOCFILECORRUPT when it is damaged.
HRESULT StgOpenStorageOnILockBytes(ILockBytes *lockBytes, IStorage *priority, DWORD mode, void *exclude,
                                   DWORD reserved, IStorage **storage);
// S_OK when the lock-bytes hold a compound file (by its signature), S_FALSE otherwise.
HRESULT StgIsStorageILockBytes(ILockBytes *lockBytes);

namespace tesmo::com {

// Lock-bytes holding a copy of the bytes.
ComPtr<ILockBytes> lockBytesOnBytes(const QByteArray &bytes);
// Everything the lock-bytes hold.
QByteArray lockBytesContent(ILockBytes *lockBytes);

// The storage as compound-file bytes (committed first), for \objdata.
QByteArray storageToBytes(IStorage *storage);
// A read-write storage in memory opened from compound-file bytes; none when they are not a
// sound compound file (the result code says why in *result when given).
ComPtr<IStorage> storageFromBytes(const QByteArray &bytes, HRESULT *result = nullptr);

// Convenience for streams of a storage: the whole content, and writing a whole content.
HRESULT readStream(IStorage *storage, const QString &name, QByteArray *content);
HRESULT writeStream(IStorage *storage, const QString &name, const QByteArray &content);

// A wide, zero-terminated copy of a name for the calls above.
std::u16string wide(const QString &text);

} // namespace tesmo::com

#pragma once
// The COM basics the program's modules are written against: class and interface ids,
// result codes with their usual values, counted interfaces with a holder, the task
// allocator and the one OLE error type. Declared here from the published binary layouts;
// everything runs on the user-interface thread.

#include "Error.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

// ---- Scalar types ----------------------------------------------------------------------

using HRESULT = qint32;
using ULONG = quint32;
using DWORD = quint32;
using LONG = qint32;
using WORD = quint16;
using BOOL = qint32;
using CLIPFORMAT = quint16;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR *;
using LPCOLESTR = const OLECHAR *;

// glib defines these as macros with the same values; either will do.
#ifndef TRUE
inline constexpr BOOL TRUE = 1;
#endif
#ifndef FALSE
inline constexpr BOOL FALSE = 0;
#endif

// ---- GUIDs -----------------------------------------------------------------------------

// 16 bytes laid out as on disk and in memory: a 32-bit, two 16-bit and eight single bytes.
struct GUID {
  quint32 Data1 = 0;
  quint16 Data2 = 0;
  quint16 Data3 = 0;
  quint8 Data4[8] = {};

  friend constexpr bool operator==(const GUID &a, const GUID &b)
  {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
      return false;
    for (int i = 0; i < 8; ++i) {
      if (a.Data4[i] != b.Data4[i])
        return false;
    }
    return true;
  }
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID &;
using REFCLSID = const CLSID &;

inline constexpr GUID GUID_NULL{};
inline constexpr CLSID CLSID_NULL{};

inline bool IsEqualGUID(const GUID &a, const GUID &b) { return a == b; }
inline bool IsEqualIID(const IID &a, const IID &b) { return a == b; }
inline bool IsEqualCLSID(const CLSID &a, const CLSID &b) { return a == b; }

namespace tesmo::com {
// "{00020D03-0000-0000-C000-000000000046}", upper-case hexadecimal.
QString guidToString(const GUID &guid);
// Reads the form above (braces optional); false when the text is not one.
bool guidFromString(const QString &text, GUID *guid);
// The 16 bytes as they are stored in a compound file or an OLE stream (little-endian fields).
QByteArray guidToBytes(const GUID &guid);
GUID guidFromBytes(const char *bytes16);
// A stable id derived from a name (SHA-1, version 5 layout): the same name gives the same id.
GUID guidFromName(const QByteArray &name);
} // namespace tesmo::com

// ---- Result codes ----------------------------------------------------------------------

constexpr HRESULT hresult(quint32 code) { return static_cast<HRESULT>(code); }
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hresult(0x80004002);
inline constexpr HRESULT E_POINTER = hresult(0x80004003);
inline constexpr HRESULT E_ABORT = hresult(0x80004004);
inline constexpr HRESULT E_FAIL = hresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = hresult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = hresult(0x80070005);
inline constexpr HRESULT E_HANDLE = hresult(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = hresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hresult(0x80070057);
// The Win32 error ERROR_BAD_FILE_TYPE as a result code: a named pipe, a device or a socket.
inline constexpr HRESULT E_BAD_FILE_TYPE = hresult(0x800700DE);

inline constexpr HRESULT STG_E_INVALIDFUNCTION = hresult(0x80030001);
inline constexpr HRESULT STG_E_FILENOTFOUND = hresult(0x80030002);
inline constexpr HRESULT STG_E_PATHNOTFOUND = hresult(0x80030003);
inline constexpr HRESULT STG_E_ACCESSDENIED = hresult(0x80030005);
inline constexpr HRESULT STG_E_INVALIDHANDLE = hresult(0x80030006);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = hresult(0x80030008);
inline constexpr HRESULT STG_E_INVALIDPOINTER = hresult(0x80030009);
inline constexpr HRESULT STG_E_NOMOREFILES = hresult(0x80030012);
inline constexpr HRESULT STG_E_SEEKERROR = hresult(0x80030019);
inline constexpr HRESULT STG_E_WRITEFAULT = hresult(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = hresult(0x8003001E);
inline constexpr HRESULT STG_E_SHAREVIOLATION = hresult(0x80030020);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = hresult(0x80030050);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = hresult(0x80030057);
inline constexpr HRESULT STG_E_MEDIUMFULL = hresult(0x80030070);
inline constexpr HRESULT STG_E_INVALIDHEADER = hresult(0x800300FB);
inline constexpr HRESULT STG_E_INVALIDNAME = hresult(0x800300FC);
inline constexpr HRESULT STG_E_UNKNOWN = hresult(0x800300FD);
inline constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = hresult(0x800300FE);
inline constexpr HRESULT STG_E_INVALIDFLAG = hresult(0x800300FF);
inline constexpr HRESULT STG_E_REVERTED = hresult(0x80030102);
inline constexpr HRESULT STG_E_CANTSAVE = hresult(0x80030103);
inline constexpr HRESULT STG_E_OLDFORMAT = hresult(0x80030104);
inline constexpr HRESULT STG_E_DOCFILECORRUPT = hresult(0x80030109);

inline constexpr HRESULT OLE_S_USEREG = hresult(0x00040000);
inline constexpr HRESULT OLE_E_OLEVERB = hresult(0x80040000);
inline constexpr HRESULT OLE_E_ADVF = hresult(0x80040001);
inline constexpr HRESULT OLE_E_ENUM_NOMORE = hresult(0x80040002);
inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = hresult(0x80040003);
inline constexpr HRESULT OLE_E_NOCONNECTION = hresult(0x80040004);
inline constexpr HRESULT OLE_E_NOTRUNNING = hresult(0x80040005);
inline constexpr HRESULT OLE_E_NOCACHE = hresult(0x80040006);
inline constexpr HRESULT OLE_E_BLANK = hresult(0x80040007);
inline constexpr HRESULT OLE_E_CLASSDIFF = hresult(0x80040008);
inline constexpr HRESULT OLE_E_CANT_GETMONIKER = hresult(0x80040009);
inline constexpr HRESULT OLE_E_CANT_BINDTOSOURCE = hresult(0x8004000A);
inline constexpr HRESULT OLE_E_STATIC = hresult(0x8004000B);
inline constexpr HRESULT OLE_E_PROMPTSAVECANCELLED = hresult(0x8004000C);
inline constexpr HRESULT OLE_E_INVALIDRECT = hresult(0x8004000D);
inline constexpr HRESULT OLE_E_WRONGCOMPOBJ = hresult(0x8004000E);
inline constexpr HRESULT OLE_E_INVALIDHWND = hresult(0x8004000F);
inline constexpr HRESULT OLE_E_NOT_INPLACEACTIVE = hresult(0x80040010);
inline constexpr HRESULT OLE_E_CANTCONVERT = hresult(0x80040011);
inline constexpr HRESULT OLE_E_NOSTORAGE = hresult(0x80040012);
inline constexpr HRESULT DV_E_FORMATETC = hresult(0x80040064);
inline constexpr HRESULT DV_E_LINDEX = hresult(0x80040068);
inline constexpr HRESULT DV_E_TYMED = hresult(0x80040069);
inline constexpr HRESULT DV_E_DVASPECT = hresult(0x8004006B);
inline constexpr HRESULT VIEW_E_DRAW = hresult(0x80040140);
inline constexpr HRESULT CACHE_E_NOCACHE_UPDATED = hresult(0x80040170);
inline constexpr HRESULT CACHE_S_FORMATETC_NOTSUPPORTED = hresult(0x00040170);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hresult(0x80040154);
inline constexpr HRESULT MK_E_SYNTAX = hresult(0x800401E4);
inline constexpr HRESULT MK_E_NOOBJECT = hresult(0x800401E5);
inline constexpr HRESULT MK_E_INVALIDEXTENSION = hresult(0x800401E6);
inline constexpr HRESULT MK_E_CANTOPENFILE = hresult(0x800401EA);
inline constexpr HRESULT CO_E_CLASSSTRING = hresult(0x800401F3);

// ---- The OLE error and the assertion error ---------------------------------------------

// Raised when an OLE call answers a failure code. Its message is the system's French text
// for the code, or "Erreur OLE %.8x" when there is none.
class EOleSysError : public tesmo::Error {
public:
  explicit EOleSysError(HRESULT code);
  HRESULT ErrorCode() const noexcept { return m_code; }

private:
  HRESULT m_code;
};

// Raises EOleSysError when the code has its high bit set; gives the code back otherwise.
HRESULT OleCheck(HRESULT code);

namespace tesmo::com {
// The system's text for a result code, or an empty string when it has none.
QString systemMessage(HRESULT code);
} // namespace tesmo::com

// An assertion that did not hold: the message, the source module and the line.
class EAssertionFailed : public tesmo::Error {
public:
  EAssertionFailed(const QString &message, const QString &module, int line);
};

// The platform's out-of-memory error.
class EOutOfMemory : public tesmo::Error {
public:
  EOutOfMemory();
};

// ---- IUnknown and the holder -----------------------------------------------------------

// Every interface names its id as `iid`, so holders and QueryInterface helpers find it.
struct IUnknown {
  static constexpr IID iid{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT QueryInterface(REFIID riid, void **object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

protected:
  virtual ~IUnknown() = default;
};
inline constexpr IID IID_IUnknown = IUnknown::iid;

// A counted reference. Copying adds a reference, the end of the holder releases it.
template <typename T>
class ComPtr {
public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Takes a new reference to p.
  ComPtr(T *p) noexcept : m_p(p)
  {
    if (m_p)
      m_p->AddRef();
  }
  ComPtr(const ComPtr &other) noexcept : ComPtr(other.m_p) {}
  ComPtr(ComPtr &&other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U *, T *>>>
  ComPtr(const ComPtr<U> &other) noexcept : ComPtr(static_cast<T *>(other.get()))
  {
  }
  ~ComPtr() { reset(); }

  ComPtr &operator=(const ComPtr &other) noexcept
  {
    ComPtr(other).swap(*this);
    return *this;
  }
  ComPtr &operator=(ComPtr &&other) noexcept
  {
    ComPtr(std::move(other)).swap(*this);
    return *this;
  }
  ComPtr &operator=(T *p) noexcept
  {
    ComPtr(p).swap(*this);
    return *this;
  }
  ComPtr &operator=(std::nullptr_t) noexcept
  {
    reset();
    return *this;
  }

  // Adopts a reference that the caller already owns (an out argument just filled).
  static ComPtr adopt(T *p) noexcept
  {
    ComPtr r;
    r.m_p = p;
    return r;
  }
  // Hands the reference to the caller, who must release it.
  T *detach() noexcept { return std::exchange(m_p, nullptr); }
  void reset() noexcept
  {
    if (T *p = std::exchange(m_p, nullptr))
      p->Release();
  }
  // Releases what is held and gives the address for an out argument.
  T **put() noexcept
  {
    reset();
    return &m_p;
  }
  void **putVoid() noexcept { return reinterpret_cast<void **>(put()); }
  // Copies the reference into an out argument (AddRef'd); none stays none.
  void copyTo(T **out) const noexcept
  {
    *out = m_p;
    if (m_p)
      m_p->AddRef();
  }

  T *get() const noexcept { return m_p; }
  T *operator->() const noexcept { return m_p; }
  T &operator*() const noexcept { return *m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }
  void swap(ComPtr &other) noexcept { std::swap(m_p, other.m_p); }

  // QueryInterface for U; none when the object does not have it.
  template <typename U>
  ComPtr<U> as() const
  {
    ComPtr<U> r;
    if (m_p)
      m_p->QueryInterface(U::iid, r.putVoid());
    return r;
  }

  friend bool operator==(const ComPtr &a, const ComPtr &b) { return a.m_p == b.m_p; }
  friend bool operator==(const ComPtr &a, std::nullptr_t) { return a.m_p == nullptr; }

private:
  T *m_p = nullptr;
};

// QueryInterface for U on any interface pointer; none for none.
template <typename U, typename T>
ComPtr<U> queryInterface(T *object)
{
  ComPtr<U> r;
  if (object)
    object->QueryInterface(U::iid, r.putVoid());
  return r;
}

namespace tesmo::com {

// The usual counted object: atomic count starting at 0, destroyed when it falls back to 0,
// QueryInterface answering IUnknown and each listed interface (and the interfaces a listed
// one derives from, when it names them in `bases`). Made with makeObject<T>(...).
template <typename... Interfaces>
class Object : public Interfaces... {
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

public:
  HRESULT QueryInterface(REFIID riid, void **object) override
  {
    if (!object)
      return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown)
      *object = static_cast<IUnknown *>(static_cast<First *>(this));
    else
      (void)(findInterface<Interfaces>(riid, object) || ...);
    if (!*object)
      *object = queryExtra(riid);
    if (!*object)
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refCount; }
  ULONG Release() override
  {
    const ULONG count = --m_refCount;
    if (count == 0)
      delete this;
    return count;
  }
  ULONG refCount() const { return m_refCount; }

protected:
  Object() = default;
  ~Object() override = default;
  // More interfaces than the listed ones (for example a base interface); none by default.
  virtual void *queryExtra(REFIID) { return nullptr; }

private:
  template <typename I>
  bool findInterface(REFIID riid, void **object)
  {
    if (riid == I::iid) {
      *object = static_cast<I *>(this);
      return true;
    }
    return false;
  }
  std::atomic<ULONG> m_refCount{0};
};

// A new object held by its first reference.
template <typename T, typename... Args>
ComPtr<T> makeObject(Args &&...args)
{
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace tesmo::com

// The platform's reference-counted object: a 32-bit signed count and an IUnknown identity
// of its own that counts atomically on that count and destroys the object at 0. Classes
// derived from it add interfaces whose own counting they choose.
class TInterfacedObject {
public:
  TInterfacedObject() = default;
  TInterfacedObject(const TInterfacedObject &) = delete;
  TInterfacedObject &operator=(const TInterfacedObject &) = delete;
  virtual ~TInterfacedObject() = default;

  // The identity (AddRef'd by QueryInterface only; the pointer itself adds nothing).
  IUnknown *identity() { return &m_identity; }
  qint32 RefCount() const { return m_refCount.load(); }

protected:
  // The interface other than IUnknown that the object hands out for the id, or none.
  virtual IUnknown *interfaceFor(REFIID riid) = 0;
  std::atomic<qint32> m_refCount{0};

private:
  struct Identity final : IUnknown {
    explicit Identity(TInterfacedObject *owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override { return static_cast<ULONG>(++m_owner->m_refCount); }
    ULONG Release() override;
    TInterfacedObject *m_owner;
  };
  Identity m_identity{this};
};

// ---- The task allocator ----------------------------------------------------------------

struct IMalloc : IUnknown {
  static constexpr IID iid{0x00000002, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual void *Alloc(size_t size) = 0;
  virtual void *Realloc(void *block, size_t size) = 0;
  virtual void Free(void *block) = 0;
  virtual size_t GetSize(void *block) = 0;
  // 1 when the block is one of this allocator's live blocks, 0 otherwise (never -1 here).
  virtual int DidAlloc(void *block) = 0;
  virtual void HeapMinimize() = 0;
};
inline constexpr IID IID_IMalloc = IMalloc::iid;

inline constexpr DWORD MEMCTX_TASK = 1;

void *CoTaskMemAlloc(size_t size);
void *CoTaskMemRealloc(void *block, size_t size);
void CoTaskMemFree(void *block);
// The task allocator (MEMCTX_TASK only), AddRef'd into *malloc.
HRESULT CoGetMalloc(DWORD memContext, IMalloc **malloc);

namespace tesmo::com {
// Live blocks of the task allocator, for tests that prove nothing leaks.
int liveTaskBlocks();
} // namespace tesmo::com

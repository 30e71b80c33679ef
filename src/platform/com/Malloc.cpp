// The task allocator. It keeps the set of its live blocks, so DidAlloc can answer truthfully.

#include "com/Com.h"

#include <QHash>
#include <cstdlib>

namespace {

class TaskAllocator final : public IMalloc {
public:
  HRESULT QueryInterface(REFIID riid, void **object) override
  {
    if (!object)
      return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IMalloc)
      return E_NOINTERFACE;
    *object = static_cast<IMalloc *>(this);
    return S_OK;
  }
  // The task allocator lives as long as the process.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  void *Alloc(size_t size) override
  {
    void *block = std::malloc(size ? size : 1);
    if (block)
      m_blocks.insert(block, size);
    return block;
  }
  void *Realloc(void *block, size_t size) override
  {
    if (!block)
      return Alloc(size);
    if (!m_blocks.contains(block))
      return nullptr;
    if (size == 0) {
      Free(block);
      return nullptr;
    }
    void *moved = std::realloc(block, size);
    if (!moved)
      return nullptr;
    m_blocks.remove(block);
    m_blocks.insert(moved, size);
    return moved;
  }
  void Free(void *block) override
  {
    if (block && m_blocks.remove(block))
      std::free(block);
  }
  size_t GetSize(void *block) override { return m_blocks.value(block, size_t(-1)); }
  int DidAlloc(void *block) override { return block && m_blocks.contains(block) ? 1 : 0; }
  void HeapMinimize() override {}

  int liveBlocks() const { return int(m_blocks.size()); }

private:
  QHash<void *, size_t> m_blocks;
};

TaskAllocator &taskAllocator()
{
  static TaskAllocator allocator;
  return allocator;
}

} // namespace

void *CoTaskMemAlloc(size_t size) { return taskAllocator().Alloc(size); }
void *CoTaskMemRealloc(void *block, size_t size) { return taskAllocator().Realloc(block, size); }
void CoTaskMemFree(void *block) { taskAllocator().Free(block); }

HRESULT CoGetMalloc(DWORD memContext, IMalloc **malloc)
{
  if (!malloc)
    return E_INVALIDARG;
  *malloc = nullptr;
  if (memContext != MEMCTX_TASK)
    return E_INVALIDARG;
  *malloc = &taskAllocator();
  (*malloc)->AddRef();
  return S_OK;
}

namespace tesmo::com {
int liveTaskBlocks() { return taskAllocator().liveBlocks(); }
} // namespace tesmo::com

// The identity of TInterfacedObject lives here with the other counting code.
HRESULT TInterfacedObject::Identity::QueryInterface(REFIID riid, void **object)
{
  if (!object)
    return E_POINTER;
  IUnknown *found = riid == IID_IUnknown ? static_cast<IUnknown *>(this) : m_owner->interfaceFor(riid);
  *object = found;
  if (!found)
    return E_NOINTERFACE;
  found->AddRef(); // each interface counts as it counts
  return S_OK;
}

ULONG TInterfacedObject::Identity::Release()
{
  const qint32 count = --m_owner->m_refCount;
  if (count == 0)
    delete m_owner;
  return static_cast<ULONG>(count);
}

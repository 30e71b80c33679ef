// Object services still to come: they answer E_NOTIMPL until they are built.

#include "com/Ole.h"

HRESULT OleCreateLinkToFile(LPCOLESTR, REFIID, DWORD, FORMATETC *, IOleClientSite *, IStorage *, void **object)
{
  if (object)
    *object = nullptr;
  return E_NOTIMPL;
}

HRESULT OleCreateStaticFromData(IDataObject *, REFIID, DWORD, FORMATETC *, IOleClientSite *, IStorage *,
                                void **object)
{
  if (object)
    *object = nullptr;
  return E_NOTIMPL;
}

HRESULT OleLoad(IStorage *, REFIID, IOleClientSite *, void **object)
{
  if (object)
    *object = nullptr;
  return E_NOTIMPL;
}

HRESULT OleSave(IPersistStorage *persist, IStorage *storage, BOOL sameAsLoad)
{
  if (!persist || !storage)
    return E_INVALIDARG;
  CLSID clsid;
  HRESULT hr = persist->GetClassID(&clsid);
  if (SUCCEEDED(hr))
    hr = storage->SetClass(clsid);
  if (SUCCEEDED(hr))
    hr = persist->Save(storage, sameAsLoad);
  return hr;
}

HRESULT GetClassFile(LPCOLESTR, CLSID *clsid)
{
  if (clsid)
    *clsid = CLSID_NULL;
  return E_NOTIMPL;
}

HICON ExtractAssociatedIcon(void *, char *, WORD *) { return nullptr; }

HMETAFILEPICT OleMetafilePictFromIconAndLabel(HICON, LPCOLESTR, LPCOLESTR, quint32) { return nullptr; }

namespace tesmo::com {

ComPtr<IDataObject> dataObjectFromMimeData(const QMimeData *) { return {}; }

bool drawMetafilePict(QPainter *, const METAFILEPICT &, const QRectF &) { return false; }

} // namespace tesmo::com

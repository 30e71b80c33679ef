// Picture handles and the release of media.

#include "com/Ole.h"

namespace tesmo::com {

HMETAFILEPICT newMetafilePict(LONG mm, LONG xExt, LONG yExt, const QByteArray &wmf)
{
  return new METAFILEPICT{mm, xExt, yExt, wmf};
}
void deleteMetafilePict(HMETAFILEPICT picture) { delete picture; }

HBITMAP newBitmap(const QImage &image) { return new BITMAPHANDLE{image}; }
void deleteBitmap(HBITMAP bitmap) { delete bitmap; }

HENHMETAFILE newEnhMetafile(const QByteArray &emf, QSize himetric) { return new ENHMETAFILEHANDLE{emf, himetric}; }
void deleteEnhMetafile(HENHMETAFILE metafile) { delete metafile; }

} // namespace tesmo::com

void DestroyIcon(HICON icon) { delete icon; }

void ReleaseStgMedium(STGMEDIUM *medium)
{
  if (!medium)
    return;
  if (medium->pUnkForRelease) {
    // The owner frees the handle; the medium only lets go of the owner.
    medium->pUnkForRelease->Release();
  } else {
    switch (medium->tymed) {
    case TYMED_MFPICT: tesmo::com::deleteMetafilePict(medium->hMetaFilePict); break;
    case TYMED_GDI: tesmo::com::deleteBitmap(medium->hBitmap); break;
    case TYMED_ENHMF: tesmo::com::deleteEnhMetafile(medium->hEnhMetaFile); break;
    case TYMED_ISTREAM:
      if (medium->pstm)
        medium->pstm->Release();
      break;
    case TYMED_ISTORAGE:
      if (medium->pstg)
        medium->pstg->Release();
      break;
    default: break;
    }
  }
  *medium = STGMEDIUM{};
}

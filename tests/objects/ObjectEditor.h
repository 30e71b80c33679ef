#pragma once
// An editor as a document window holds it, for the object tests: shown, with a host callback
// installed, and its objects inserted through the control's own OLE interface.

#include "ObjectHost.h"

#include "richedit/RichEditMessages.h"
#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"

#include <QTextBlock>
#include <QTextDocument>

#include <memory>

struct Editor {
  std::unique_ptr<TRichEdit> edit = std::make_unique<TRichEdit>();
  ComPtr<HostCallback> callback = tesmo::com::makeObject<HostCallback>();

  Editor()
  {
    edit->resize(400, 300);
    edit->show();
    edit->Perform(EM_SETOLECALLBACK, 0, reinterpret_cast<qintptr>(static_cast<IRichEditOleCallback *>(callback.get())));
  }
  ComPtr<IRichEditOle> ole() const
  {
    IRichEditOle *p = nullptr;
    edit->Perform(EM_GETOLEINTERFACE, 0, reinterpret_cast<qintptr>(&p));
    return ComPtr<IRichEditOle>::adopt(p);
  }
  // Inserts a colour object at the selection through the control's interface.
  HRESULT insert(const ComPtr<ColourObject> &object, DWORD aspect = DVASPECT_CONTENT) const
  {
    const ComPtr<IRichEditOle> richOle = ole();
    TREObject reo;
    reo.cbStruct = TREObjectSize;
    reo.cp = REO_CP_SELECTION;
    reo.clsid = CLSID_ColourObject;
    reo.poleobj = ComPtr<IOleObject>(object.get());
    if (FAILED(callback->GetNewStorage(reo.pstg.put())))
      return E_FAIL;
    richOle->GetClientSite(reo.polesite.put());
    reo.dvaspect = aspect;
    return richOle->InsertObject(&reo);
  }
  // Object characters in the document.
  int objects() const
  {
    int count = 0;
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().objectType() == tesmo::model::OleObject)
          count += it.fragment().length();
    return count;
  }
};

#pragma once
// The rich edit control's objects: the control's IRichEditOle, the client site its objects
// get, the table of live objects behind the object characters of the text, their drawing,
// and the calls to the host's IRichEditOleCallback at the moments the control makes them.

#include "RichOle.h"

#include <QObject>
#include <QPointer>
#include <QTextObjectInterface>
#include <QStringList>

#include <unordered_map>
#include <unordered_set>
#include <vector>

class QMimeData;
class QTextCharFormat;
class QDragMoveEvent;
class QContextMenuEvent;
class QTextDocument;
class TRichEdit;

namespace tesmo::richedit {

class ObjectTable;

// An object of the text: what the control holds for it while it is in the text or in the
// undo history.
struct LiveObject {
  ComPtr<IOleObject> object;     // none for data the layer cannot load (kept, shown by its picture)
  ComPtr<IStorage> storage;
  ComPtr<IOleClientSite> site;
  CLSID clsid;
  DWORD aspect = DVASPECT_CONTENT;
  bool madeHere = false;         // made in this editor: written from its storage, not kept bytes
  bool closed = false;
};

// Draws an object character from its object's cached presentation, else its picture.
class ObjectHandler : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)
public:
  explicit ObjectHandler(ObjectTable *table) : m_table(table) {}
  QSizeF intrinsicSize(QTextDocument *doc, int position, const QTextFormat &format) override;
  void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int position,
                  const QTextFormat &format) override;

private:
  ObjectTable *m_table;
};

class ObjectTable {
public:
  explicit ObjectTable(TRichEdit *edit);
  ~ObjectTable();

  // The message side of the control.
  IRichEditOle *richEditOle() const;
  void setCallback(IRichEditOleCallback *callback);
  IRichEditOleCallback *callback() const { return m_callback.get(); }
  QByteArray hostName() const { return m_hostApp; } // the container application, as SetHostNames gave it
  void setHostNames(const char *app, const char *object);
  ComPtr<IOleClientSite> newClientSite();

  // Watches a document the editor now shows: objects leaving its text are deleted through
  // the callback, except while inUndo is set (the history only moves them).
  void attach(QTextDocument *doc, QObject *context, const bool *inUndo);
  QTextObjectInterface *handler() { return &m_handler; }

  // Makes live objects of the objects a document read from RTF holds: each gets a new storage
  // from the callback and the object loaded from its data. Objects refused a storage, or whose
  // data cannot be loaded, stay as read (kept bytes, shown by their picture). Warnings say so.
  QStringList adoptObjects(QTextDocument *doc);

  // Inserts the object at its position (-1: replacing the selection) after asking the callback.
  HRESULT insertObject(TREObject *object);
  // Pastes clipboard data the host accepted as a picture object, in a new storage: true when
  // that is done or the host gave no storage (nothing goes in), false when the data holds no
  // picture or no object could be made of it (the caller inserts the picture itself).
  // operation is RECO_PASTE or RECO_DROP.
  bool pastePicture(const QMimeData *source, DWORD operation);
  // Asks the callback whether it accepts the data at all (QueryAcceptData).
  bool acceptsData(const QMimeData *source, DWORD operation);

  // Clipboard data of a copied selection (in copy, a document of its own): the callback's
  // GetClipboardData is asked first; when it declines, the copy's objects are written from
  // this table and a lone object or picture also goes as an image for other programs.
  void prepareCopy(QTextDocument *copy, QMimeData *mime, int start, int end) const;
  // The drop effect the callback chooses (GetDragDropEffect); its default when it declines.
  void adjustDropAction(QDragMoveEvent *event) const;
  // Shows the menu the callback gives (GetContextMenu, as a QMenu); false when it declines.
  bool hostContextMenu(QContextMenuEvent *event) const;

  const LiveObject *find(int id) const;
  int objectCount(const QTextDocument *doc) const;
  int linkCount() const;
  // Brings the object properties of a format up to date from its live object before it is
  // written (storage bytes, aspect); false when the format is no live object of ours.
  bool refreshFormat(QTextFormat *format) const;
  // Whether the document holds objects that live in this thread (the writer asks them for
  // their data as it goes).
  bool hasLiveObjects() const { return !m_objects.empty(); }

private:
  int add(LiveObject object);
  static std::vector<std::pair<int, int>> objectsBetween(const QTextDocument *doc, int from, int to);
  void contentsChanged(QTextDocument *doc, int from, int removed, int added, bool inUndo);
  QTextCharFormat formatFor(int id, const LiveObject &object, const QImage &presentation, SIZEL himetric) const;

  TRichEdit *m_edit;
  ComPtr<IRichEditOle> m_ole;
  ComPtr<IRichEditOleCallback> m_callback;
  QByteArray m_hostApp;
  QByteArray m_hostObject;
  std::unordered_map<int, LiveObject> m_objects;
  std::vector<std::pair<int, int>> m_positions; // (position, id) of the object characters, by position
  int m_nextId = 1;
  ObjectHandler m_handler{this};
};

// Takes the object and picture properties off a character format (the typing format next to an
// object); false when it had none.
bool stripObject(QTextCharFormat *format);

// The ids of the object characters of a document.
std::unordered_set<int> objectIdsIn(const QTextDocument *doc);

} // namespace tesmo::richedit

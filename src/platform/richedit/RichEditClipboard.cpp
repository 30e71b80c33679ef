// The editor's clipboard: the selection's data for other programs and for itself, and what a
// paste or a drop brings in (rich text through the RTF engine, pictures, plain text).

#include "richedit/TRichEdit.h"
#include "richedit/TRichEditPrivate.h"
#include "rtf/DocumentModel.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"
#include "rtf/Units.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>
#include <QUrl>

#include <map>

namespace model = tesmo::model;

namespace {

Q_LOGGING_CATEGORY(lcPaste, "tesmo.richedit.paste", QtWarningMsg)

const QString kRtfMime = QStringLiteral("text/rtf");
// The editor's own clipboard data: the selection's RTF, objects included, read back first.
const QString kOwnMime = QStringLiteral("application/x-tesmo-rtf");
const QString kRtfMimeAlt = QStringLiteral("application/rtf");

// The selection's HTML is made only when a program asks for it: for a whole long document it
// takes longer than every other flavour together, and most pastes take the RTF.
class SelectionMimeData : public QMimeData {
public:
  explicit SelectionMimeData(std::function<QString()> html = {}) : m_html(std::move(html)) {}
  void setHtmlMaker(std::function<QString()> html) { m_html = std::move(html); }

  QStringList formats() const override
  {
    QStringList list = QMimeData::formats();
    if (!list.contains(kHtmlMime))
      list.append(kHtmlMime);
    return list;
  }

protected:
  QVariant retrieveData(const QString &mimeType, QMetaType type) const override
  {
    if (mimeType == kHtmlMime && m_html) {
      const QString html = m_html();
      m_html = nullptr;
      const_cast<SelectionMimeData *>(this)->setHtml(html);
    }
    return QMimeData::retrieveData(mimeType, type);
  }

private:
  inline static const QString kHtmlMime = QStringLiteral("text/html");
  mutable std::function<QString()> m_html;
};

} // namespace

void TRichEdit::CutToClipboard()
{
  if (!allowEdit() || isReadOnly())
    return;
  QTextDocument *doc = document();
  const QTextCursor cursor = textCursor();
  // Qt's cut would record every run and paragraph for Undo, and its Undo put each back and lay
  // the document out again. A cut of everything leaves an empty paragraph in the format (and
  // the list) of the last one; live objects are told they leave the text, so documents holding
  // them take Qt's way, as does a cut inside a command (one step with its other edits).
  const bool everything = cursor.selectionStart() == 0 && cursor.selectionEnd() == doc->characterCount() - 1;
  if (!cursor.hasSelection() || !everything || d->commands > 0 || d->objects->objectCount(doc) > 0) {
    cut();
    return;
  }
  copy();
  dropOtherDocument();
  {
    const QScopedValueRollback<bool> swapping(d->inUndo, true);
    replaceDocument(emptyLike(doc, doc->lastBlock()), true);
  }
  d->otherDocument = doc;
  d->lastCommandWasUndo = false;
}

bool TRichEdit::pasteIntoEmpty(const QByteArray &rtf)
{
  QTextDocument *doc = document();
  // Inside a command the paste is one step with its other edits, of this document.
  if (!doc->isEmpty() || textCursor().hasSelection() || d->commands > 0)
    return false;
  std::unique_ptr<QTextDocument> pasted(emptyLike(doc, doc->firstBlock()));
  d->pasteWarnings = tesmo::rtf::readRtf(rtf, pasted.get()).warnings;
  for (const QString &warning : std::as_const(d->pasteWarnings))
    qCWarning(lcPaste).noquote() << "Pasted rich text:" << warning;
  // A paste brings text, not the other document's settings: the page, the stylesheet and the
  // defaults stay the editor's, as they do for a paste anywhere else.
  pasted->setDefaultFont(doc->defaultFont());
  pasted->setDefaultTextOption(doc->defaultTextOption());
  pasted->rootFrame()->setFrameFormat(doc->rootFrame()->frameFormat());
  dropOtherDocument();
  {
    const QScopedValueRollback<bool> swapping(d->inUndo, true);
    replaceDocument(pasted.release(), true);
  }
  d->otherDocument = doc;
  d->lastCommandWasUndo = false;
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  if (QTextCharFormat typing = cursor.charFormat(); tesmo::richedit::stripObject(&typing))
    cursor.setCharFormat(typing); // what is typed next is text, not a piece of the last object
  fallBackToQtLayout(); // before the pasted table is drawn
  setTextCursor(cursor);
  return true;
}

void TRichEdit::PasteFromClipboard()
{
  if (!allowEdit())
    return;
  if (const QMimeData *offered = QGuiApplication::clipboard()->mimeData())
    insertFromMimeData(offered);
}

const QStringList &TRichEdit::PasteWarnings() const { return d->pasteWarnings; }

namespace {

// The clipboard's data object belongs to the platform, which replaces it when the owner
// changes or goes away, even while its formats are being fetched: what is offered is taken
// into data of our own first, and nothing when the offered object goes away meanwhile.
std::unique_ptr<QMimeData> copyOfOffered(const QMimeData *source)
{
  auto copy = std::make_unique<QMimeData>();
  const QPointer<const QMimeData> offered = source;
  if (!offered)
    return copy;
  const QStringList formats = offered->formats();
  // Offered RTF is what is pasted, never the HTML beside it, which may be costly to fetch.
  const bool rtf = formats.contains(kOwnMime) || formats.contains(kRtfMime) || formats.contains(kRtfMimeAlt);
  for (const QString &format : formats) {
    if (!offered)
      return std::make_unique<QMimeData>();
    if (rtf && format == u"text/html")
      continue;
    if (format == u"application/x-qt-image") {
      const QVariant image = offered->imageData();
      if (offered && image.isValid())
        copy->setImageData(image);
      continue;
    }
    const QByteArray data = offered->data(format);
    if (!offered)
      return std::make_unique<QMimeData>();
    copy->setData(format, data);
  }
  return copy;
}

} // namespace

bool TRichEdit::canInsertFromMimeData(const QMimeData *source) const
{
  if (!source)
    return false;
  return source->hasFormat(kOwnMime) || source->hasFormat(kRtfMime) || source->hasFormat(kRtfMimeAlt) || source->hasImage()
      || QTextEdit::canInsertFromMimeData(source);
}

QString TRichEdit::nextPictureName()
{
  QTextDocument *doc = document();
  for (;; ++d->nextPicture) {
    const QString name = QStringLiteral("%1:%2").arg(QLatin1String(model::kPictureScheme)).arg(d->nextPicture);
    if (!doc->resource(QTextDocument::ImageResource, QUrl(name)).isValid()) {
      ++d->nextPicture;
      return name;
    }
  }
}

void TRichEdit::insertFromMimeData(const QMimeData *source)
{
  if (!allowEdit())
    return;
  // Rich text comes through the RTF engine so that it lands in the document model;
  // HTML is not offered a way in, its text is.
  const DWORD operation = d->insertOperation;
  d->insertOperation = RECO_PASTE;
  d->pasteWarnings.clear();
  const std::unique_ptr<QMimeData> copy = copyOfOffered(source);
  if (copy->formats().isEmpty())
    return; // nothing to paste
  source = copy.get();
  if (!d->objects->acceptsData(source, operation))
    return;
  for (const QString &mime : {kOwnMime, kRtfMime, kRtfMimeAlt}) {
    if (!source->hasFormat(mime))
      continue;
    const QByteArray data = source->data(mime);
    if (!tesmo::rtf::looksLikeRtf(data))
      continue;
    if (pasteIntoEmpty(data))
      return;
    QTextDocument pasted;
    pasted.setUndoRedoEnabled(false);
    pasted.setDefaultFont(document()->defaultFont());
    d->pasteWarnings = tesmo::rtf::readRtf(data, &pasted).warnings;
    for (const QString &warning : std::as_const(d->pasteWarnings))
      qCWarning(lcPaste).noquote() << "Pasted rich text:" << warning;

    // Pictures are resources of their document: give each one a fresh name here.
    struct Rename { int position; QTextImageFormat format; QVariant image; };
    std::vector<Rename> renames;
    for (QTextBlock block = pasted.begin(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.charFormat().isImageFormat())
          continue;
        const QTextImageFormat image = fragment.charFormat().toImageFormat();
        const QVariant resource = pasted.resource(QTextDocument::ImageResource, QUrl(image.name()));
        for (int i = 0; i < fragment.length(); ++i)
          renames.push_back({fragment.position() + i, image, resource});
      }
    }
    for (Rename &rename : renames) {
      const QString name = nextPictureName();
      if (rename.image.isValid())
        document()->addResource(QTextDocument::ImageResource, QUrl(name), rename.image);
      rename.format.setName(name);
      QTextCursor select(&pasted);
      select.setPosition(rename.position);
      select.setPosition(rename.position + 1, QTextCursor::KeepAnchor);
      select.setCharFormat(rename.format);
    }
    d->objects->adoptObjects(&pasted);
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    // Whole paragraphs pasted at a paragraph's start keep their own formats, and the paragraph
    // they land before keeps its own (Qt's fragment gives each pasted paragraph the format of
    // the one after it, and the one landed before the last pasted one's).
    const bool wholeParagraphs = !cursor.hasSelection() && cursor.atBlockStart() && pasted.blockCount() > 1;
    // Into an empty document the last pasted paragraph lands in no paragraph of the
    // document's own: it keeps its format too.
    const bool wholeDocument = wholeParagraphs && document()->isEmpty();
    const int firstNumber = cursor.block().blockNumber();
    const QTextBlockFormat landedBefore = cursor.blockFormat();
    QTextList *landedList = cursor.currentList();
    cursor.insertFragment(QTextDocumentFragment(&pasted));
    if (wholeParagraphs) {
      const auto pairs = [&](const auto &each) {
        QTextBlock source = pasted.begin();
        QTextBlock target = document()->findBlockByNumber(firstNumber);
        for (; source.isValid() && (wholeDocument || source.next().isValid()) && target.isValid();
             source = source.next(), target = target.next())
          each(source, target);
        return target;
      };
      // A paragraph's format names its list by an index of its own document: each pasted list
      // is the one the fragment made of it here, found through the paragraphs it put there.
      std::map<const QTextList *, QTextList *> lists;
      pairs([&](const QTextBlock &source, const QTextBlock &target) {
        if (source.textList() && target.textList())
          lists.emplace(source.textList(), target.textList());
      });
      QTextBlock target = pairs([&](const QTextBlock &source, const QTextBlock &target) {
        QTextBlockFormat format = source.blockFormat();
        format.clearProperty(QTextFormat::ObjectIndex);
        if (const QTextList *from = source.textList()) {
          QTextList *&made = lists[from];
          if (made) {
            format.setObjectIndex(made->objectIndex());
          } else {
            QTextCursor(target).setBlockFormat(format);
            made = QTextCursor(target).createList(from->format());
            return;
          }
        }
        QTextCursor(target).setBlockFormat(format);
      });
      if (target.isValid() && !wholeDocument) {
        QTextCursor(target).setBlockFormat(landedBefore);
        if (landedList && target.textList() != landedList) {
          if (QTextList *list = target.textList())
            list->remove(target);
          landedList->add(target);
        }
      }
    }
    cursor.endEditBlock();
    if (QTextCharFormat typing = cursor.charFormat(); tesmo::richedit::stripObject(&typing))
      cursor.setCharFormat(typing); // what is typed next is text, not a piece of the last object
    fallBackToQtLayout(); // before the pasted table is drawn
    setTextCursor(cursor);
    return;
  }
  if (source->hasImage() && !source->hasText()) {
    const QImage image = qvariant_cast<QImage>(source->imageData());
    if (!image.isNull() && d->objects->pastePicture(source, operation))
      return;
    if (!image.isNull()) {
      QByteArray original;
      QString kind;
      if (source->hasFormat(QStringLiteral("image/png"))) {
        original = source->data(QStringLiteral("image/png"));
        kind = QStringLiteral("png");
      } else if (source->hasFormat(QStringLiteral("image/jpeg"))) {
        original = source->data(QStringLiteral("image/jpeg"));
        kind = QStringLiteral("jpeg");
      }
      insertPicture(image, original, kind);
      return;
    }
  }
  if (source->hasText()) {
    QString text = source->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
    return;
  }
  QTextEdit::insertFromMimeData(source);
  fallBackToQtLayout();
}

QMimeData *TRichEdit::createMimeDataFromSelection() const
{
  const QTextCursor cursor = textCursor();
  if (!cursor.hasSelection())
    return QTextEdit::createMimeDataFromSelection();
  // Qt's own selection data lists only its formats, so the RTF rides on plain mime data.
  // The whole document is written as it stands: a copy of it would only cost time and memory.
  const QString text = tesmo::richedit::plainFromDocumentText(cursor.selectedText()).remove(QChar::ObjectReplacementCharacter);
  if (cursor.selectionStart() == 0 && cursor.selectionEnd() == document()->characterCount() - 1) {
    QTextDocument *whole = document();
    auto mime = std::make_unique<SelectionMimeData>();
    mime->setText(text);
    d->objects->prepareCopy(whole, mime.get(), 0, cursor.selectionEnd());
    const QByteArray rtf = tesmo::rtf::writeRtf(whole);
    mime->setHtmlMaker([rtf, font = whole->defaultFont()] {
      QTextDocument read;
      read.setUndoRedoEnabled(false);
      read.setDefaultFont(font);
      (void)tesmo::rtf::readRtf(rtf, &read);
      return read.toHtml();
    });
    mime->setData(kOwnMime, rtf);
    mime->setData(kRtfMime, rtf);
    mime->setData(kRtfMimeAlt, rtf);
    return mime.release();
  }
  const QTextDocumentFragment fragment = cursor.selection();
  auto mime = std::make_unique<SelectionMimeData>([fragment] { return fragment.toHtml(); });
  // Objects, pictures and kept groups have no text: other programs get none for them.
  mime->setText(text);
  QTextDocument copy;
  copy.setUndoRedoEnabled(false);
  copy.setDefaultFont(document()->defaultFont());
  QTextCursor(&copy).insertFragment(fragment);
  // A selection from a paragraph's start through its end holds that paragraph whole, with its
  // format (Qt's fragment leaves the first paragraph in the default one).
  if (const QTextBlock first = document()->findBlock(cursor.selectionStart());
      cursor.selectionStart() == first.position() && cursor.selectionEnd() >= first.position() + first.length() - 1
      && copy.blockCount() > 1) {
    QTextCursor(copy.begin()).setBlockFormat(first.blockFormat());
    if (const QTextList *list = first.textList(); list && !copy.begin().textList())
      QTextCursor(copy.begin()).createList(list->format());
  }
  for (QTextBlock block = copy.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (!format.isImageFormat() && format.objectType() != model::OleObject)
        continue;
      const QUrl name(format.toImageFormat().name());
      copy.addResource(QTextDocument::ImageResource, name, document()->resource(QTextDocument::ImageResource, name));
    }
  }
  d->objects->prepareCopy(&copy, mime.get(), cursor.selectionStart(), cursor.selectionEnd());
  const QByteArray rtf = tesmo::rtf::writeRtf(&copy);
  mime->setData(kOwnMime, rtf);
  mime->setData(kRtfMime, rtf);
  mime->setData(kRtfMimeAlt, rtf);
  return mime.release();
}

void TRichEdit::dropEvent(QDropEvent *event)
{
  d->insertOperation = RECO_DROP;
  if (!sendZoomed(event))
    QTextEdit::dropEvent(event);
  d->insertOperation = RECO_PASTE;
}

void TRichEdit::dragMoveEvent(QDragMoveEvent *event)
{
  if (!sendZoomed(event))
    QTextEdit::dragMoveEvent(event);
  if (event->isAccepted())
    d->objects->adjustDropAction(event);
}

void TRichEdit::insertPicture(const QImage &image, const QByteArray &originalData, const QString &kind)
{
  if (!allowEdit())
    return;
  if (image.isNull())
    return;
  // Keep the file's own bytes when the document model can hold them (PNG, JPEG, a bitmap
  // as its DIB, a metafile the caller names), else store the image as PNG.
  QByteArray data;
  QString dataKind;
  const QString given = kind.toLower();
  if (originalData.startsWith("\x89PNG")) {
    data = originalData;
    dataKind = QStringLiteral("png");
  } else if (originalData.startsWith("\xff\xd8")) {
    data = originalData;
    dataKind = QStringLiteral("jpeg");
  } else if (originalData.startsWith("BM") && originalData.size() > 14) {
    data = originalData.mid(14); // the file header goes; what follows is the DIB
    dataKind = QStringLiteral("dib");
  } else if (!originalData.isEmpty() && (given == QLatin1String("wmf") || given == QLatin1String("emf")
                                         || given == QLatin1String("dib"))) {
    data = originalData;
    dataKind = given;
  }
  if (data.isEmpty()) {
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    dataKind = QStringLiteral("png");
  }

  const QString name = nextPictureName();
  document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
  const int widthTwips = tesmo::units::pixelsToWholeTwips(image.width());
  const int heightTwips = tesmo::units::pixelsToWholeTwips(image.height());
  const QTextImageFormat format = model::pictureFormat(
      name, image.width(), image.height(),
      {data, dataKind, widthTwips, heightTwips, widthTwips, heightTwips, 100, 100, {}});
  QTextCursor cursor = textCursor();
  cursor.insertImage(format);
  if (QTextCharFormat typing = cursor.charFormat(); tesmo::richedit::stripObject(&typing))
    cursor.setCharFormat(typing);
  setTextCursor(cursor);
}

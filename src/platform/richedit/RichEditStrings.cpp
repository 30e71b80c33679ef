// Whole-document load and save of TRichEdit.
//
// A file is read into a fresh QTextDocument that no widget shows, and that document then
// replaces the editor's (replaceDocument carries the editor's settings and signals over).
// Reading into the shown document costs about the same (the reader builds in one edit
// block, laid out once and lazily: a 10 MB file loads in about an eighth of a second and the
// first paint after it takes a few milliseconds), but the swap never shows a half-built
// document and starts with an empty undo history for free. A file named on the command line
// may have been read so already, in a worker thread (DocumentPrefetch.h): given that
// prefetch, the document is taken when it is the same unchanged file.

#include "Error.h"
#include "layout/DocumentLayout.h"
#include "recovery/Recovery.h"
#include "richedit/DocumentPrefetch.h"
#include "richedit/RichEditOle.h"
#include "richedit/TRichEditPrivate.h"
#include "richedit/TRichEdit.h"
#include "rtf/RtfMappedFile.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"
#include "safesave/SafeSave.h"
#include "shell/RegularFile.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTextDocument>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

using tesmo::Error;
using tesmo::richedit::DocumentPrefetch;
using tesmo::richedit::fillDocument;
namespace recovery = tesmo::recovery;
namespace shell = tesmo::shell;

namespace {

// Files past this size are not documents this editor can hold.
constexpr qint64 kMaxFileSize = qint64(1) << 30;
// What is built before the document is first shown: more than a screen of text, unless the
// reading of the file's start takes longer than that.
constexpr int kFirstSliceCharacters = 20000;
constexpr std::chrono::milliseconds kFirstSliceAtMost{150};

void showFirstSlice(tesmo::rtf::ProgressiveRead &read, const QTextDocument *document)
{
  const auto deadline = std::chrono::steady_clock::now() + kFirstSliceAtMost;
  while (document->characterCount() < kFirstSliceCharacters && std::chrono::steady_clock::now() < deadline &&
         !read.buildFor(std::chrono::milliseconds(1))) {
  }
}

} // namespace

void TRichEditStrings::LoadFromFile(const QString &fileName, DocumentPrefetch *readAhead)
{
  m_warnings.clear();
  m_edit->stopLoading();
  const QFileInfo info(fileName);
  if (fileName.isEmpty() || !info.exists())
    throw Error(QStringLiteral("Le fichier n'existe pas."));
  if (info.isDir())
    throw Error(QStringLiteral("C'est un dossier, pas un fichier."));
  if (!info.isFile())
    throw Error(QStringLiteral("Ce n'est pas un fichier ordinaire."));
  if (info.size() > kMaxFileSize)
    throw Error(QStringLiteral("Le fichier est trop volumineux."));

  // Opened without waiting: a file that turned into a pipe since the checks above is refused.
  QFile file;
  if (const shell::FileRefusal refusal = shell::openRegularFile(fileName, file); refusal != shell::FileRefusal::None)
    throw Error(shell::refusalText(refusal));
  QTextDocument *current = m_edit->document();
  // A document read ahead from the same unchanged file, as this would read it, is that file's.
  QByteArray data;
  std::shared_ptr<tesmo::rtf::MappedFile> mapped; // a big RTF file read in slices
  if (std::optional<DocumentPrefetch::Document> prefetched =
          readAhead ? readAhead->take(fileName, file.handle(), current->defaultFont(), current->defaultTextOption())
                    : std::nullopt;
      prefetched && prefetched->document) {
    file.close();
    if (prefetched->read) {
      // A big RTF file whose reading began ahead: built on in slices from its first paragraphs.
      showFirstSlice(*prefetched->read, prefetched->document.get());
      m_edit->replaceDocument(prefetched->document.release());
      m_edit->startLoading(std::move(prefetched->read));
      m_stamp = recovery::stampOf(fileName);
      return;
    }
    m_edit->replaceDocument(prefetched->document.release());
    m_warnings = std::move(prefetched->warnings);
    m_stamp = recovery::stampOf(fileName);
    return;
  } else if (prefetched) {
    data = std::move(prefetched->bytes); // a big RTF file, read ahead but not built
  }
  // As read: a later save asks before it overwrites what another program writes meanwhile.
  const recovery::FileStamp stamp = recovery::stampOf(fileName);
  if (data.isEmpty() && !mapped && file.size() >= tesmo::rtf::kReadInSlicesFrom &&
      tesmo::richedit::DocumentLayout::wanted()) {
    // Mapped: its reading starts on the first bytes, and what is read leaves memory.
    mapped = tesmo::rtf::MappedFile::map(file.handle());
    if (mapped && !tesmo::rtf::looksLikeRtf(mapped->bytes().first(std::min<qsizetype>(mapped->size(), 4096))))
      mapped.reset();
  }
  if (data.isEmpty() && !mapped) {
    data = file.readAll();
    if (file.error() != QFileDevice::NoError)
      throw Error(QStringLiteral("Erreur de lecture du fichier (%1).").arg(file.errorString()));
  }
  file.close();

  auto document = std::make_unique<QTextDocument>();
  document->setUndoRedoEnabled(false);
  document->setDefaultFont(current->defaultFont());
  document->setDefaultTextOption(current->defaultTextOption());
  // In slices only with our own layout, which estimates what each slice adds: Qt's lays a
  // paragraph that grows from slice to slice out again each time.
  if (mapped || (data.size() >= tesmo::rtf::kReadInSlicesFrom && tesmo::richedit::DocumentLayout::wanted() &&
                 tesmo::rtf::looksLikeRtf(data))) {
    auto read = mapped ? std::make_unique<tesmo::rtf::ProgressiveRead>(std::move(mapped), document.get())
                       : std::make_unique<tesmo::rtf::ProgressiveRead>(data, document.get());
    showFirstSlice(*read, document.get());
    m_edit->replaceDocument(document.release());
    m_edit->startLoading(std::move(read));
    m_stamp = stamp;
    return;
  }
  QStringList warnings = fillDocument(data, document.get());
  m_edit->replaceDocument(document.release());
  m_warnings = std::move(warnings);
  m_stamp = stamp;
}

void TRichEditStrings::LoadFromData(const QByteArray &rtf)
{
  m_warnings.clear();
  QTextDocument *current = m_edit->document();
  auto document = std::make_unique<QTextDocument>();
  document->setUndoRedoEnabled(false);
  document->setDefaultFont(current->defaultFont());
  document->setDefaultTextOption(current->defaultTextOption());
  QStringList warnings = fillDocument(rtf, document.get());
  m_edit->replaceDocument(document.release());
  m_warnings = std::move(warnings);
}

bool TRichEditStrings::ChangedOnDisk(const QString &fileName) const
{
  if (!m_stamp.isValid())
    return false;
  const recovery::FileStamp now = recovery::stampOf(fileName);
  // A file removed since is simply written again.
  return now.isValid() && now.path == m_stamp.path && !now.sameFile(m_stamp);
}

std::function<void()> TRichEditStrings::keepWhileRewritten(const QString &name, const QByteArray &content) const
{
  // A save killed while it rewrites the file is offered at the next start like a recovery
  // copy, under the file's name.
  recovery::RecoveryStore *store = recovery::RecoveryStore::instance();
  if (!store->isAvailable())
    return {};
  recovery::CopyInfo info;
  info.name = name;
  info.time = QDateTime::currentDateTimeUtc();
  info.disk = m_stamp;
  info.fromSave = true;
  const int kept = store->newCopy();
  if (!store->writeNow(kept, content, info))
    return {};
  return [store, kept] { store->remove(kept, true); };
}

bool TRichEditStrings::Loading() const { return m_edit->Loading(); }

void TRichEditStrings::SaveToFile(const QString &fileName, const std::function<void(int)> &progress)
{
  if (m_edit->Loading())
    throw Error(QStringLiteral("Le document est encore en cours de lecture : il pourra être enregistré une fois lu en entier."));
  if (m_edit->Busy())
    throw Error(QStringLiteral("La fiche est en cours d'enregistrement."));
  // The whole new content is made before the file is touched. A big document takes a second
  // or more to write, so the writing runs beside the event loop, which keeps the windows drawn
  // and scrolled; the writer only reads the document, which nothing changes meanwhile.
  std::atomic<int> written{0};
  QString error;
  QEventLoop loop;
  QTimer ticker;
  if (progress) {
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] { progress(written.load(std::memory_order_relaxed) * 9 / 10); });
    ticker.start(50);
    progress(0);
  }
  m_edit->setBusy(true);
  const QTextDocument *document = m_edit->document();
  // Live objects are asked for their data by the writer and answer in this thread only: their
  // document is written here, and only the file in the background.
  QByteArray bytes;
  const bool writeHere = m_edit->d->objects->hasLiveObjects();
  if (writeHere) {
    try {
      bytes = tesmo::rtf::writeRtf(document, &written);
    } catch (...) {
      m_edit->setBusy(false);
      throw;
    }
  }
  std::thread writer([&] {
    try {
      if (!writeHere)
        bytes = tesmo::rtf::writeRtf(document, &written);
      error = tesmo::safesave::saveFile(fileName, bytes, [&](const QString &name, const QByteArray &content) {
        // The recovery store belongs to the editor's thread: the copy is kept there, this
        // thread waiting (the event loop there turns until the save ends).
        std::function<void()> cleanup;
        QMetaObject::invokeMethod(
            &loop, [&] { cleanup = keepWhileRewritten(name, content); }, Qt::BlockingQueuedConnection);
        if (!cleanup)
          return std::function<void()>();
        return std::function<void()>([&loop, cleanup] {
          QMetaObject::invokeMethod(&loop, cleanup, Qt::BlockingQueuedConnection);
        });
      });
    } catch (const std::bad_alloc &) {
      error = QStringLiteral("Mémoire insuffisante pour écrire la fiche.");
    } catch (const std::exception &failure) {
      error = QString::fromUtf8(failure.what());
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // Only what is needed to draw and scroll: the user's input stays with the caller's filter.
  loop.exec();
  writer.join();
  ticker.stop();
  m_edit->setBusy(false);
  if (!error.isEmpty())
    throw Error(error);
  m_stamp = recovery::stampOf(fileName);
  if (progress)
    progress(1000);
}

bool TRichEditStrings::Busy() const { return m_edit->Busy(); }

int TRichEditStrings::Count() const
{
  return m_edit->document()->blockCount();
}

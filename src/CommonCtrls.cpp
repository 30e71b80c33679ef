#include "CommonCtrls.h"

#include "controls/Controls.h"
#include "MainUnit.h"
#include "TesmoApplication.h"
#include "platform/Error.h"
#include "richedit/TRichEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>

#include <algorithm>

TTextAttributes &CurrentTextAttributes(TRichEdit *editor, bool useDefaultWhenNoSelection)
{
  if (!useDefaultWhenNoSelection || editor->SelLength() > 0)
    return editor->SelAttributes();
  return editor->DefAttributes();
}

QString CaretPositionText(int line, int column)
{
  return QStringLiteral("Line: %1   Col: %2").arg(line, 3).arg(column, 3);
}

void ShowCaretPosition(TRichEdit *editor, TStatusBar *statusBar)
{
  const int start = editor->SelStart();
  // LineFromChar has laid out the caret's paragraph: its column is read from that layout.
  const int line = editor->LineFromChar(start);
  const int column = editor->ColumnFromChar(start);
  statusBar->Panels[0]->setText(CaretPositionText(line + 1, column + 1));
}

QString FileNameWithoutFolder(const QString &fileName)
{
  return fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
}

void FitCaption(QMessageBox &box)
{
  // A box sized to its text alone can be narrower than its caption, which the title bar then
  // cuts ("Confir…ation"). The title bar shows it in a bold font beside the window's icon and
  // its buttons, each about a title bar's height wide.
  QFont font = box.font();
  font.setBold(true);
  const int buttons = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
  const int width = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + 6 * std::max(buttons, 16);
  if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

namespace {

QWidget *dialogParent() { return QApplication::activeWindow() ? QApplication::activeWindow() : MainForm; }

void showPlainMessage(const QString &text)
{
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok, dialogParent());
  FitCaption(box);
  box.exec();
}

QString errorText(const std::exception &error)
{
  if (const auto *own = dynamic_cast<const tesmo::Error *>(&error))
    return own->message();
  return QString::fromUtf8(error.what());
}

QString errorMessage(const QString &what, const QString &fileName, const QString &message)
{
  return ApplicationTitle() + what + FileNameWithoutFolder(fileName) + QLatin1Char('\n') +
         QStringLiteral("Message d'erreur : ") + message;
}

// What a file read with repairs is told by, once: it opened, something in it is missing, and
// saving it would make the shortened copy the file.
QString damagedFileText(const QString &fileName, const QStringList &warnings)
{
  constexpr qsizetype kShown = 3;
  QString detail = warnings.mid(0, kShown).join(QStringLiteral(" ; "));
  if (warnings.size() > kShown)
    detail += QStringLiteral(" ; …");
  return errorMessage(QStringLiteral(" a ouvert avec des erreurs : "), fileName,
                      QStringLiteral("Le fichier est endommagé ou incomplet. Ce qui a pu être lu est affiché, "
                                     "mais une partie du document peut manquer ou être mal rendue. Si vous "
                                     "l'enregistrez, le fichier sera remplacé par ce qui est affiché.")) +
         QStringLiteral("\nDétail : ") + detail;
}

// The hourglass only while a file is read or written, never over a question or a message.
class BusyCursor {
public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor &) = delete;
  BusyCursor &operator=(const BusyCursor &) = delete;
};

const QString kSaveInProgressHint = QStringLiteral("Enregistrement en cours : la fiche ne peut pas être modifiée.");

// While a document is written beside the event loop, the windows are drawn, scrolled and
// read, but nothing that could change a document or start another save or a close reaches
// them: keys other than those that move through the text, clicks other than in a text or on
// a scroll bar, shortcuts, drops, pop-up menus and closes. What is refused says why in the
// hint panel.
class SaveInProgressFilter : public QObject {
public:
  SaveInProgressFilter() { qApp->installEventFilter(this); }
  ~SaveInProgressFilter() override
  {
    qApp->removeEventFilter(this);
    // What was refused is no longer so.
    if (m_refused && MainForm)
      MainForm->ShowHint(QString());
  }
  SaveInProgressFilter(const SaveInProgressFilter &) = delete;
  SaveInProgressFilter &operator=(const SaveInProgressFilter &) = delete;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override
  {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      if (movesThroughText(static_cast<QKeyEvent *>(event)->key()))
        return false;
      if (event->type() == QEvent::KeyPress)
        refused();
      return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
      if (inTextOrScrollBar(watched))
        return false;
      if (event->type() != QEvent::MouseButtonRelease)
        refused();
      return true;
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      refused();
      return true;
    case QEvent::Close:
      event->ignore();
      refused();
      return true;
    default:
      return false;
    }
  }

private:
  static bool movesThroughText(int key)
  {
    switch (key) {
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
    case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp: case Qt::Key_PageDown:
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta:
      return true;
    default:
      return false;
    }
  }

  static bool inTextOrScrollBar(QObject *watched)
  {
    for (QObject *o = watched; o; o = o->parent()) {
      if (qobject_cast<QScrollBar *>(o) || qobject_cast<TRichEdit *>(o))
        return true;
      if (o->isWidgetType() && static_cast<QWidget *>(o)->isWindow())
        return false;
    }
    return false;
  }

  void refused()
  {
    m_refused = true;
    if (MainForm)
      MainForm->ShowHint(kSaveInProgressHint);
  }

  bool m_refused = false;
};

// How far a save is, at the right of the main window's status bar, while it lasts.
class SaveProgress {
public:
  SaveProgress()
  {
    if (!MainForm || !MainForm->StatusBar)
      return;
    m_bar = new QProgressBar;
    m_bar->setObjectName(QStringLiteral("SaveProgress"));
    m_bar->setRange(0, 1000);
    m_bar->setFormat(QStringLiteral("Enregistrement : %p %"));
    // As tall as the panels beside it, wide enough for its text on one line.
    m_bar->setFixedSize(m_bar->fontMetrics().horizontalAdvance(QStringLiteral("Enregistrement : 100 %")) + 40,
                        MainForm->StatusBar->Panels.isEmpty() ? m_bar->fontMetrics().height() + 4
                                                              : MainForm->StatusBar->Panels.first()->height());
    MainForm->StatusBar->addPermanentWidget(m_bar);
  }
  ~SaveProgress() { delete m_bar.data(); }
  SaveProgress(const SaveProgress &) = delete;
  SaveProgress &operator=(const SaveProgress &) = delete;
  void show(int thousandths)
  {
    if (m_bar)
      m_bar->setValue(thousandths);
  }

private:
  QPointer<QProgressBar> m_bar;
};

} // namespace

bool LoadDocumentFile(TRichEditStrings &lines, const QString &fileName, tesmo::richedit::DocumentPrefetch *readAhead)
{
  try {
    {
      const BusyCursor busy;
      lines.LoadFromFile(fileName, readAhead);
    }
    if (lines.Loading()) {
      // A file read in slices tells what it found damaged once the whole of it is in.
      TRichEdit *edit = lines.Editor();
      QObject::connect(edit, &TRichEdit::LoadFinished, edit, [edit, fileName] {
        if (!edit->Lines().Warnings().isEmpty())
          QTimer::singleShot(0, qApp, [text = damagedFileText(fileName, edit->Lines().Warnings())] { showPlainMessage(text); });
      }, Qt::SingleShotConnection);
      return true;
    }
    // Told once the window shows the document as loaded (not modified), not halfway through.
    if (!lines.Warnings().isEmpty())
      QTimer::singleShot(0, qApp, [text = damagedFileText(fileName, lines.Warnings())] { showPlainMessage(text); });
    return true;
  } catch (const std::exception &error) {
    showPlainMessage(errorMessage(QStringLiteral(" ne peut ouvrir : "), fileName, errorText(error)));
    return false;
  }
}

bool SaveDocumentFile(TRichEditStrings &lines, const QString &fileName, bool confirmOverwrite)
{
  // One save at a time: the one under way already writes the document.
  if (lines.Busy()) {
    if (MainForm)
      MainForm->ShowHint(kSaveInProgressHint);
    return false;
  }
  if (confirmOverwrite && QFileInfo::exists(fileName)) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Confirmation"),
                    QStringLiteral("Ecraser : ") + FileNameWithoutFolder(fileName),
                    QMessageBox::Yes | QMessageBox::No, dialogParent());
    FitCaption(box);
    if (box.exec() != QMessageBox::Yes)
      return false;
  }
  if (!confirmOverwrite && lines.ChangedOnDisk(fileName)) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Confirmation"),
                    QStringLiteral("Le fichier %1 a été modifié par un autre programme depuis son ouverture. "
                                   "Voulez-vous le remplacer ?")
                        .arg(FileNameWithoutFolder(fileName)),
                    QMessageBox::Yes | QMessageBox::No, dialogParent());
    box.setDefaultButton(QMessageBox::No);
    FitCaption(box);
    if (box.exec() != QMessageBox::Yes)
      return false;
  }
  try {
    const BusyCursor busy;
    const SaveInProgressFilter readOnly;
    SaveProgress progress;
    lines.SaveToFile(fileName, [&progress](int thousandths) { progress.show(thousandths); });
    return true;
  } catch (const std::exception &error) {
    showPlainMessage(errorMessage(QStringLiteral(" ne peut enregistrer : "), fileName, errorText(error)));
    return false;
  }
}

void AddFontName(const QString &faceName, QStringList &list) { list.append(faceName); }

void FillFontList(QComboBox *comboBox)
{
  QStringList names;
  const QStringList families = QFontDatabase::families();
  for (const QString &family : families)
    AddFontName(PlainFaceName(family), names);
  // The list keeps its items in alphabetical order, ignoring case, each name once: a family
  // that several foundries provide is one face to the user.
  std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const QString &a, const QString &b) {
                            return QString::compare(a, b, Qt::CaseInsensitive) == 0;
                          }),
              names.end());
  comboBox->addItems(names);
  comboBox->setCurrentIndex(-1); // filled, not chosen: the box shows no name until a document does
}

QString PlainFaceName(const QString &family)
{
  // Qt names a family that several foundries provide "Family [Foundry]".
  if (family.endsWith(QLatin1Char(']'))) {
    const qsizetype open = family.lastIndexOf(QStringLiteral(" ["));
    if (open > 0)
      return family.left(open);
  }
  return family;
}

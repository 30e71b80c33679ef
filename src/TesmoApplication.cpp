#include "TesmoApplication.h"

#include "AboutUnit.h"
#include "CommonCtrls.h"
#include "MainUnit.h"
#include "platform/Error.h"
#include "richedit/DocumentPrefetch.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QScreen>
#include <QTranslator>

#include <csignal>
#include <memory>

namespace {

// What Qt is given; it must outlive the application object.
int qtArgc = 1;
char *qtArgv[2] = {nullptr, nullptr};

int &programNameOnly(int argc, char **argv)
{
  static char fallback[] = "tesmo";
  qtArgv[0] = argc > 0 && argv[0] ? argv[0] : fallback;
  qtArgc = 1;
  return qtArgc;
}

} // namespace

TesmoApplication::TesmoApplication(int &argc, char **argv) : QApplication(programNameOnly(argc, argv), qtArgv)
{
  for (int i = 1; i < argc; ++i)
    m_documents.append(QString::fromLocal8Bit(argv[i]));
  if (!m_documents.isEmpty())
    m_prefetch = std::make_unique<tesmo::richedit::DocumentPrefetch>(m_documents);
  SetUpApplication(*this);
}

TesmoApplication::~TesmoApplication() = default;

bool TesmoApplication::notify(QObject *receiver, QEvent *event)
{
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception &error) {
    ShowException(error);
  } catch (...) {
    ShowException(tesmo::Error(QStringLiteral("Erreur inattendue.")));
  }
  return false;
}

void SetUpApplication(QApplication &app)
{
  if (app.property("tesmoSetUp").toBool())
    return;
  app.setProperty("tesmoSetUp", true);
  // Under a file-size limit (ulimit -f) a write past it would kill the program with every unsaved
  // window; ignored, the write fails with EFBIG and the save says so like any other failed save.
  std::signal(SIGXFSZ, SIG_IGN);
  // The application title only: a display name would be appended to every window's caption.
  QApplication::setApplicationName(ApplicationTitle());
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/tesmo.svg")));
  // Qt's standard dialogs and buttons in French.
  auto *translator = new QTranslator(&app);
  if (translator->load(QStringLiteral("qtbase_fr"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(translator);
  else
    delete translator;
}

void ShowException(const std::exception &error)
{
  const auto *own = dynamic_cast<const tesmo::Error *>(&error);
  const QString text = own ? own->message() : QString::fromUtf8(error.what());
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setObjectName(QStringLiteral("ExceptionDialog"));
  FitCaption(box);
  box.exec();
}

int runTesmo(int argc, char **argv, const std::function<void()> &started)
{
  TesmoApplication app(argc, argv);
  app.setOffersRecovery(true);
  if (started)
    started();
  auto mainForm = std::make_unique<TMainForm>();
  auto aboutBox = std::make_unique<TAboutBox>(mainForm.get());
  AboutBox = aboutBox.get();
  aboutBox->hide();
  // Restored, the window keeps its design size in the middle of the screen.
  if (const QScreen *screen = mainForm->screen())
    mainForm->move(screen->availableGeometry().center() - mainForm->rect().center());
  mainForm->showMaximized();
  const int status = app.exec();
  AboutBox = nullptr;
  aboutBox.reset();
  return status;
}

#pragma once
// The application object: title, translations, and the default error dialog that reports
// any error no handler caught, after which the program goes on.

#include <QApplication>
#include <exception>
#include <functional>
#include <memory>

namespace tesmo::richedit {
class DocumentPrefetch;
}

inline QString ApplicationTitle() { return QStringLiteral("Tesmo"); }

// Qt sees the program's name alone, so that no argument is taken as one of its options:
// "-reverse" or "-style" on the command line name documents. Qt is set up through its
// environment variables (QT_QPA_PLATFORM, QT_SCALE_FACTOR...).
class TesmoApplication : public QApplication {
  Q_OBJECT
public:
  // Starts reading the documents at once, while the windows are built (DocumentPrefetch.h).
  TesmoApplication(int &argc, char **argv);
  ~TesmoApplication() override; // waits for the document being read ahead, if any
  bool notify(QObject *receiver, QEvent *event) override;

  // The arguments after the program's name, each as given: the documents to open.
  QStringList documentArguments() const { return m_documents; }

  // The documents being read ahead; none without documents.
  tesmo::richedit::DocumentPrefetch *prefetch() const { return m_prefetch.get(); }

  // The program itself (runTesmo), which offers at start-up the recovery copies left behind.
  bool offersRecovery() const { return m_offersRecovery; }
  void setOffersRecovery(bool offers) { m_offersRecovery = offers; }

private:
  QStringList m_documents;
  std::unique_ptr<tesmo::richedit::DocumentPrefetch> m_prefetch;
  bool m_offersRecovery = false;
};

// Title, French translations of Qt's own texts, the window icon. Idempotent.
void SetUpApplication(QApplication &app);

// The default error dialog: a modal box captioned with the application title and the
// error's text.
void ShowException(const std::exception &error);

// Runs f and reports whatever it throws in the default error dialog. Used where a slot would
// otherwise throw through Qt's own code.
template <class F> void guarded(F &&f)
{
  try {
    f();
  } catch (const std::exception &error) {
    ShowException(error);
  }
}

// The program: the application, its windows, the event loop; gives the exit status.
// started, when given, runs once the application exists, before the main window is built.
int runTesmo(int argc, char **argv, const std::function<void()> &started = {});

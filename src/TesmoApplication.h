#pragma once
// The application object: title, translations, and the default error dialog that reports
// any error no handler caught, after which the program goes on.

#include <QApplication>
#include <exception>

inline QString ApplicationTitle() { return QStringLiteral("Tesmo"); }

class TesmoApplication : public QApplication {
  Q_OBJECT
public:
  TesmoApplication(int &argc, char **argv);
  bool notify(QObject *receiver, QEvent *event) override;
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

int runTesmo(int argc, char **argv);

#pragma once
// Answers the modal dialogs that the code under test opens, in the order they open, the way a
// user would: pressing a message box's button, typing a name into a file dialog. Every dialog
// shown is recorded; one that comes with no answer left is cancelled and counted as unexpected,
// so a test fails instead of hanging.

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>

struct ShownDialog {
  QString className;
  QString title;
  QString text;            // a message box's text
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QStringList startFiles;  // a file dialog's selection when it opened
};

class ModalAnswers : public QObject {
public:
  using Answer = std::function<void(QDialog *)>;

  ModalAnswers() { qApp->installEventFilter(this); }
  ~ModalAnswers() override { qApp->removeEventFilter(this); }

  ModalAnswers &then(Answer answer)
  {
    m_answers.append(std::move(answer));
    return *this;
  }
  ModalAnswers &press(QMessageBox::StandardButton button)
  {
    return then([button](QDialog *dialog) {
      if (auto *box = qobject_cast<QMessageBox *>(dialog); box && box->button(button))
        box->button(button)->click();
      else
        dialog->reject();
    });
  }
  // Types the name into a file dialog's name field and accepts, as the Enter key would.
  ModalAnswers &choose(const QString &name)
  {
    return then([name](QDialog *dialog) {
      auto *files = qobject_cast<QFileDialog *>(dialog);
      QLineEdit *edit = files ? files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
      if (!edit) {
        dialog->reject();
        return;
      }
      // Typed there, as a user does: the dialog's list then leaves the text as it is.
      QApplication::setActiveWindow(dialog);
      edit->setFocus();
      edit->setText(name);
      dialog->accept(); // as the Enter key in the name field does
    });
  }
  ModalAnswers &cancel()
  {
    return then([](QDialog *dialog) { dialog->reject(); });
  }

  const QList<ShownDialog> &shown() const { return m_shown; }
  int unexpected() const { return m_unexpected; }
  int pending() const { return int(m_answers.size()); }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override
  {
    if (event->type() != QEvent::Show)
      return false;
    auto *dialog = qobject_cast<QDialog *>(watched);
    if (!dialog || !dialog->isModal())
      return false;
    ShownDialog record;
    record.className = QString::fromLatin1(dialog->metaObject()->className());
    record.title = dialog->windowTitle();
    if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
      record.text = box->text();
      record.icon = box->icon();
      record.buttons = box->standardButtons();
    }
    if (auto *files = qobject_cast<QFileDialog *>(dialog))
      record.startFiles = files->selectedFiles();
    m_shown.append(record);
    Answer answer;
    if (m_answers.isEmpty()) {
      ++m_unexpected;
      answer = [](QDialog *d) { d->reject(); };
    } else {
      answer = m_answers.takeFirst();
    }
    // Once the dialog's own event loop runs.
    QTimer::singleShot(0, dialog, [answer, dialog = QPointer<QDialog>(dialog)] {
      if (dialog)
        answer(dialog);
    });
    return false;
  }

private:
  QList<Answer> m_answers;
  QList<ShownDialog> m_shown;
  int m_unexpected = 0;
};

// Runs the event loop until it is about to wait for events: the moment the command states are
// brought up to date.
inline void idle()
{
  QEventLoop loop;
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop,
                   [&loop] { QTimer::singleShot(0, &loop, &QEventLoop::quit); });
  loop.exec();
}

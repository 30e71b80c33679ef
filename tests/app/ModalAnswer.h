#pragma once
// Answers the modal boxes that the code under test opens, as a user would: a timer finds the
// active modal widget, records its caption and text, and presses the chosen button.

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

struct SeenBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QList<QMessageBox::StandardButton> buttons;
};

class ModalAnswer : public QObject {
public:
  // Presses `answers` in turn, one per box that appears; the last answer serves all later ones.
  explicit ModalAnswer(QList<QMessageBox::StandardButton> answers = {QMessageBox::Ok})
      : m_answers(std::move(answers))
  {
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswer::poll);
    m_timer.start(5);
  }
  // Runs f on the next modal widget of any kind (a colour or file dialog), instead of a button.
  void onDialog(std::function<void(QWidget *)> f) { m_dialogHandler = std::move(f); }

  QList<SeenBox> seen;

private:
  void poll()
  {
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == m_last)
      return;
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
      m_last = modal;
      SeenBox s{box->windowTitle(), box->text(), box->icon(), {}};
      for (QAbstractButton *b : box->buttons())
        s.buttons.append(box->standardButton(b));
      seen.append(s);
      const QMessageBox::StandardButton answer =
          m_answers.value(int(seen.size()) - 1, m_answers.isEmpty() ? QMessageBox::Ok : m_answers.last());
      QAbstractButton *button = box->button(answer);
      if (button)
        button->click();
      else
        box->reject();
    } else if (m_dialogHandler) {
      m_last = modal;
      m_dialogHandler(modal);
    }
  }

  QTimer m_timer;
  QList<QMessageBox::StandardButton> m_answers;
  QPointer<QWidget> m_last;
  std::function<void(QWidget *)> m_dialogHandler;
};

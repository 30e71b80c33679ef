#pragma once
// The About box.

#include <QDialog>

class QLabel;
class QPushButton;
class QFrame;

class TAboutBox : public QDialog {
  Q_OBJECT
public:
  explicit TAboutBox(QWidget *parent = nullptr);

  QFrame *Panel1 = nullptr, *Panel2 = nullptr, *Panel3 = nullptr;
  QLabel *Label3 = nullptr, *Label2 = nullptr, *ProgramIcon = nullptr, *ProductName = nullptr,
         *Version = nullptr, *Copyright = nullptr, *Comments = nullptr, *Label1 = nullptr;
  QPushButton *OKButton = nullptr;

  static QString authorAddress();
  static QString mailLink(); // "mailto:" address "?subject=A propos de l'Orvelle"

  // A control's rectangle measured from its panel's client area (inside the panel's edge),
  // the coordinates in which the box is laid out.
  static QRect clientGeometry(const QWidget *control);

public Q_SLOTS:
  void OKButtonClick();
  void Label1Click();

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
};

extern TAboutBox *AboutBox;

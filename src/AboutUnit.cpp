#include "AboutUnit.h"

#include "shell/ShellOpen.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <qdrawutil.h>

TAboutBox *AboutBox = nullptr;

// The toolbar images and the program icon are compiled into the program's static library,
// and a linker keeps a static library's resource data only when something refers to it. The
// start-up code and the main window's help commands use this module, so registering them
// here makes them present before any window is built.
static int registerTesmoResources()
{
  Q_INIT_RESOURCE(tesmo);
  return 0;
}
static const int tesmoResourcesRegistered = registerTesmoResources();

namespace {

// A panel with a single sunken edge and a one-pixel bevel inside it. Children are placed in
// the client area, which starts inside the edge.
class TPanel : public QFrame {
public:
  enum Bevel { Lowered, Raised };
  static constexpr int EdgeWidth = 2;

  TPanel(QWidget *parent, Bevel bevel) : QFrame(parent), m_bevel(bevel)
  {
    setFrameShape(QFrame::NoFrame);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);
  }

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter p(this);
    qDrawWinPanel(&p, rect(), palette(), true);
    qDrawShadePanel(&p, rect().adjusted(EdgeWidth, EdgeWidth, -EdgeWidth, -EdgeWidth), palette(),
                    m_bevel == Lowered, 1);
  }

private:
  Bevel m_bevel;
};

QFont sansFont(int pixelHeight, bool bold, bool italic, bool underline = false)
{
  // The box was laid out for an 11-pixel dialog font; the system's sans font at the same
  // pixel heights keeps every label inside its place.
  QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  f.setPixelSize(pixelHeight);
  f.setBold(bold);
  f.setItalic(italic);
  f.setUnderline(underline);
  return f;
}

void setTextColor(QWidget *w, const QColor &c)
{
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, c);
  w->setPalette(pal);
}

void setBackground(QWidget *w, const QColor &c)
{
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, c);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

// Places a control at (left, top) of its panel's client area; with no size it fits its text.
template <typename W> W *place(W *w, int left, int top, int width = -1, int height = -1)
{
  const int edge = qobject_cast<QFrame *>(w->parentWidget()) ? TPanel::EdgeWidth : 0;
  if (width < 0) {
    w->adjustSize();
    width = w->width();
  }
  if (height < 0)
    height = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
  w->setGeometry(left + edge, top + edge, width, height);
  return w;
}

QLabel *label(QWidget *parent, const QString &name, const QString &text, const QFont &font,
              const QColor &color)
{
  auto *l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setFont(font);
  setTextColor(l, color);
  return l;
}

} // namespace

TAboutBox::TAboutBox(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("A propos de..."));
  setFixedSize(306, 275);
  setFont(sansFont(11, false, false));
  const QColor black(Qt::black);
  const QColor buttonFace = palette().color(QPalette::Button);

  Panel1 = new TPanel(this, TPanel::Lowered);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(rect());

  const QFont title = sansFont(19, true, true);
  Label3 = label(Panel1, QStringLiteral("Label3"), QStringLiteral("TALVERIN"), title,
                 QColor(0x80, 0x80, 0x80));
  Label3->setAlignment(Qt::AlignCenter);
  setBackground(Label3, palette().color(QPalette::Active, QPalette::Highlight));
  place(Label3, 1, 1, 300, 24);
  // White over grey, three pixels left and one up: the grey reads as the white text's shadow.
  Label2 = label(Panel1, QStringLiteral("Label2"), QStringLiteral("TALVERIN"), title, Qt::white);
  Label2->setAlignment(Qt::AlignCenter);
  place(Label2, -2, 0, 300, 24);

  Panel2 = new TPanel(Panel1, TPanel::Raised);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFont(sansFont(11, true, true));
  place(Panel2, 10, 40, 281, 129);

  ProgramIcon = new QLabel(Panel2);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setPixmap(QIcon(QStringLiteral(":/tesmo.svg")).pixmap(QSize(32, 32)));
  place(ProgramIcon, 24, 16, 32, 32);
  ProductName = place(label(Panel2, QStringLiteral("ProductName"), QStringLiteral("Orvelle"),
                            sansFont(13, true, false), black), 72, 16);
  Version = label(Panel2, QStringLiteral("Version"), QStringLiteral("Version : 1 . 0 . 0"),
                  sansFont(11, true, true), black);
  setBackground(Version, buttonFace);
  place(Version, 72, 40);
  Copyright = place(label(Panel2, QStringLiteral("Copyright"),
                          QStringLiteral("Copyright © 2026 L'équipe Tesmo"),
                          sansFont(11, true, false), black), 24, 72);
  Comments = label(Panel2, QStringLiteral("Comments"),
                   QStringLiteral("Logiciel libre, distribué sous licence GPL v3 ou ultérieure."),
                   sansFont(11, true, true), black);
  Comments->setWordWrap(true);
  place(Comments, 24, 96, 204);

  Panel3 = new TPanel(Panel1, TPanel::Raised);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  place(Panel3, 9, 184, 281, 41);
  Label1 = label(Panel3, QStringLiteral("Label1"), authorAddress(),
                 sansFont(11, true, false, true), QColor(0, 0, 160));
  Label1->setCursor(Qt::PointingHandCursor);
  Label1->installEventFilter(this);
  place(Label1, 48, 10);

  OKButton = new QPushButton(QStringLiteral("OK"), Panel1);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  place(OKButton, 113, 236, 75, 25);
  connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

  if (QScreen *s = parent ? parent->screen() : QGuiApplication::primaryScreen())
    move(s->availableGeometry().center() - rect().center());
}

QString TAboutBox::authorAddress()
{
  return QStringLiteral("contact@tesmo-editeur.fr");
}

QString TAboutBox::mailLink()
{
  return QStringLiteral("mailto:") + authorAddress() +
         QStringLiteral("?subject=A propos de l'Orvelle");
}

QRect TAboutBox::clientGeometry(const QWidget *control)
{
  const int edge = qobject_cast<const QFrame *>(control->parentWidget()) ? TPanel::EdgeWidth : 0;
  return control->geometry().translated(-edge, -edge);
}

void TAboutBox::OKButtonClick()
{
  accept(); // hides the box and ends the modal display with OK
}

void TAboutBox::Label1Click()
{
  tesmo::shell::openUrl(mailLink());
}

void TAboutBox::keyPressEvent(QKeyEvent *event)
{
  // There is no cancel button: Escape leaves the box as it is.
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TAboutBox::showEvent(QShowEvent *event)
{
  OKButton->setFocus(); // the only control that takes the focus
  QDialog::showEvent(event);
}

bool TAboutBox::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == Label1 && event->type() == QEvent::MouseButtonRelease) {
    auto *me = static_cast<QMouseEvent *>(event);
    if (me->button() == Qt::LeftButton && Label1->rect().contains(me->position().toPoint()))
      Label1Click();
  }
  return QDialog::eventFilter(watched, event);
}

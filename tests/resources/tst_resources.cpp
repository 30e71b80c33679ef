// The toolbar images, the program icon, the About box and the help page's place.
#include "AboutUnit.h"
#include "MainHelp.h"
#include "MainUnit.h"

#include <QAction>

#include <iterator>
#include <QApplication>
#include <QFile>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

// Takes the URLs that the desktop would open, through Qt's own per-scheme hook.
class UrlCatcher : public QObject {
  Q_OBJECT
public:
  explicit UrlCatcher(const QString &scheme) : m_scheme(scheme)
  {
    QDesktopServices::setUrlHandler(scheme, this, "open");
  }
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(m_scheme); }
  QList<QUrl> urls;
  QStringList visibleWindows; // top-level windows shown when each URL arrived
public Q_SLOTS:
  void open(const QUrl &url)
  {
    urls << url;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->isVisible())
        visibleWindows << w->objectName();
  }

private:
  QString m_scheme;
};

namespace {

// Counts the pixels that are drawn and those left fully transparent.
struct Coverage {
  int drawn = 0, clear = 0;
};

Coverage coverage(const QImage &image)
{
  Coverage c;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x)
      (qAlpha(argb.pixel(x, y)) == 0 ? c.clear : c.drawn)++;
  return c;
}

// Runs the box modally and lets `step` act on it once it is up; returns exec()'s result.
int runModal(TAboutBox &box, const std::function<void()> &step)
{
  QTimer::singleShot(0, &box, [&] {
    QTRY_VERIFY(QApplication::activeModalWidget() == &box);
    step();
    if (box.isVisible())
      box.done(-1); // the step did not close it: end the display so the test goes on
  });
  return box.exec();
}

} // namespace

class TestResources : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void toolbarImage_data();
  void toolbarImage();
  void programIcon();
  void aboutLayout_data();
  void aboutLayout();
  void aboutLook();
  void aboutKeyboard();
  void aboutMailLink();
  void helpPathFollowsExecutable();
  void aboutCommandShowsTheOneBox();
  void helpCommandOpensPageBesideExecutable();
  void helpPageCoversEveryCommand();
};

void TestResources::toolbarImage_data()
{
  QTest::addColumn<int>("index");
  const char *subjects[] = {"scissors", "two pages", "clipboard", "undo arrow", "redo arrow",
                            "blank page", "opening folder", "floppy disk", "printer",
                            "horizontal bands", "two columns", "cascaded windows", "open book",
                            "bold G", "italic I", "underlined S", "palette", "left lines",
                            "centred lines", "right lines", "bullets", "paper clip",
                            "landscape", "calendar and clock", "magnifier", "magnifier and arrow",
                            "magnifier and pencil", "ABC checked", "page under a magnifier",
                            "page with its margins", "page with a PDF band",
                            "magnifier with a plus", "magnifier with a minus"};
  static_assert(std::size(subjects) == TMainForm::kImageCount);
  for (int i = 0; i < TMainForm::kImageCount; ++i)
    QTest::addRow("%02d %s", i, subjects[i]) << i;
}

void TestResources::toolbarImage()
{
  QFETCH(int, index);
  const QString path = QStringLiteral(":/icons/%1.svg").arg(index, 2, 10, QLatin1Char('0'));
  QSvgRenderer svg(path);
  QVERIFY2(svg.isValid(), qPrintable(path));
  QCOMPARE(svg.viewBoxF(), QRectF(0, 0, 16, 16)); // drawn on the 16-pixel grid

  const QIcon icon(path);
  for (int size : {16, 32}) {
    const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
    QCOMPARE(image.size(), QSize(size, size));
    const Coverage c = coverage(image);
    // A picture, on a transparent background.
    QVERIFY2(c.drawn >= size * size / 10, qPrintable(QStringLiteral("%1 at %2").arg(path).arg(size)));
    QVERIFY2(c.clear > 0, qPrintable(QStringLiteral("%1 at %2").arg(path).arg(size)));
  }
}

void TestResources::programIcon()
{
  QSvgRenderer svg(QStringLiteral(":/tesmo.svg"));
  QVERIFY(svg.isValid());
  QCOMPARE(svg.viewBoxF(), QRectF(0, 0, 32, 32));
  for (const auto &[path, size] : {std::pair{":/tesmo-16.png", 16}, std::pair{":/tesmo-32.png", 32}}) {
    const QImage image(QString::fromLatin1(path));
    QCOMPARE(image.size(), QSize(size, size));
    QSet<QRgb> colours;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        if (qAlpha(image.pixel(x, y)) != 0)
          colours.insert(image.pixel(x, y));
    QVERIFY2(colours.size() <= 16, qPrintable(QStringLiteral("%1 colours").arg(colours.size())));
    QVERIFY(colours.size() >= 3);
  }
}

void TestResources::aboutLayout_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QRect>("place"); // width or height 0: sized to its text
  QTest::newRow("Label3") << "Label3" << "Panel1" << QRect(1, 1, 300, 24);
  QTest::newRow("Label2") << "Label2" << "Panel1" << QRect(-2, 0, 300, 24);
  QTest::newRow("Panel2") << "Panel2" << "Panel1" << QRect(10, 40, 281, 129);
  QTest::newRow("ProgramIcon") << "ProgramIcon" << "Panel2" << QRect(24, 16, 32, 32);
  QTest::newRow("ProductName") << "ProductName" << "Panel2" << QRect(72, 16, 0, 0);
  QTest::newRow("Version") << "Version" << "Panel2" << QRect(72, 40, 0, 0);
  QTest::newRow("Copyright") << "Copyright" << "Panel2" << QRect(24, 72, 0, 0);
  QTest::newRow("Comments") << "Comments" << "Panel2" << QRect(24, 96, 204, 0);
  QTest::newRow("OKButton") << "OKButton" << "Panel1" << QRect(113, 236, 75, 25);
  QTest::newRow("Panel3") << "Panel3" << "Panel1" << QRect(9, 184, 281, 41);
  QTest::newRow("Label1") << "Label1" << "Panel3" << QRect(48, 10, 0, 0);
}

void TestResources::aboutLayout()
{
  QFETCH(QString, name);
  QFETCH(QString, parent);
  QFETCH(QRect, place);
  TAboutBox box;
  QCOMPARE(box.size(), QSize(306, 275));
  QCOMPARE(box.minimumSize(), box.maximumSize());
  QCOMPARE(box.Panel1->geometry(), box.rect());

  auto *control = box.findChild<QWidget *>(name);
  QVERIFY(control);
  QCOMPARE(control->parentWidget()->objectName(), parent);
  const QRect r = TAboutBox::clientGeometry(control);
  QCOMPARE(r.topLeft(), place.topLeft());
  if (place.width())
    QCOMPARE(r.width(), place.width());
  if (place.height())
    QCOMPARE(r.height(), place.height());
  // Whatever sizes itself to its text stays whole inside its panel.
  QVERIFY2(control->parentWidget()->rect().contains(control->geometry()) || name == "Label2",
           qPrintable(QStringLiteral("%1 at %2,%3 %4x%5").arg(name).arg(r.x()).arg(r.y())
                          .arg(r.width()).arg(r.height())));
  if (auto *label = qobject_cast<QLabel *>(control); label && !label->text().isEmpty())
    QVERIFY(label->sizeHint().width() <= label->width() || label->wordWrap());
}

void TestResources::aboutLook()
{
  TAboutBox box;
  QCOMPARE(box.windowTitle(), QStringLiteral("A propos de..."));
  QCOMPARE(box.Label3->text(), QStringLiteral("TALVERIN"));
  QCOMPARE(box.Label2->text(), QStringLiteral("TALVERIN"));
  QCOMPARE(box.ProductName->text(), QStringLiteral("Orvelle"));
  QCOMPARE(box.Version->text(), QStringLiteral("Version : 1 . 0 . 0"));
  QCOMPARE(box.Label1->text(), TAboutBox::authorAddress());
  QVERIFY(!box.Copyright->text().isEmpty());
  QVERIFY(box.Comments->wordWrap());
  QVERIFY(!box.ProgramIcon->pixmap().isNull());
  QCOMPARE(box.OKButton->text(), QStringLiteral("OK"));
  QVERIFY(box.OKButton->isDefault());

  // The white title lies over the grey one on the title-bar colour: a shadowed title.
  const QObjectList &stack = box.Panel1->children();
  QVERIFY(stack.indexOf(box.Label2) > stack.indexOf(box.Label3));
  QVERIFY(!box.Label2->autoFillBackground());
  QVERIFY(box.Label3->autoFillBackground());
  QCOMPARE(box.Label3->palette().color(QPalette::Window), box.palette().color(QPalette::Active, QPalette::Highlight));
  QCOMPARE(box.Label3->palette().color(QPalette::WindowText), QColor(0x80, 0x80, 0x80));
  QCOMPARE(box.Label2->palette().color(QPalette::WindowText), QColor(Qt::white));
  QCOMPARE(box.Label1->palette().color(QPalette::WindowText), QColor(0, 0, 160));

  struct Font { QLabel *label; int pixels; bool bold, italic, underline; };
  for (const Font &f : {Font{box.Label3, 19, true, true, false}, Font{box.ProductName, 13, true, false, false},
                        Font{box.Version, 11, true, true, false}, Font{box.Copyright, 11, true, false, false},
                        Font{box.Comments, 11, true, true, false}, Font{box.Label1, 11, true, false, true}}) {
    QCOMPARE(f.label->font().pixelSize(), f.pixels);
    QCOMPARE(f.label->font().bold(), f.bold);
    QCOMPARE(f.label->font().italic(), f.italic);
    QCOMPARE(f.label->font().underline(), f.underline);
  }
  QCOMPARE(box.Label1->cursor().shape(), Qt::PointingHandCursor);

  // The OK button is the only control that takes the focus.
  QStringList focusable;
  for (QWidget *w : box.findChildren<QWidget *>())
    if (w->focusPolicy() != Qt::NoFocus)
      focusable << w->objectName();
  QCOMPARE(focusable, QStringList{QStringLiteral("OKButton")});

  // On screen the title band shows its own colour, the white letters and their grey shadow.
  const QImage title = box.grab(box.Label3->geometry()).toImage();
  QSet<QRgb> seen;
  for (int y = 0; y < title.height(); ++y)
    for (int x = 0; x < title.width(); ++x)
      seen.insert(title.pixel(x, y) | 0xff000000);
  QVERIFY(seen.contains(qRgb(255, 255, 255)));
  QVERIFY(seen.contains(qRgb(0x80, 0x80, 0x80)));
  QVERIFY(seen.contains(box.Label3->palette().color(QPalette::Window).rgb()));
}

void TestResources::aboutKeyboard()
{
  TAboutBox box;
  // Escape leaves it open, Enter presses OK.
  bool stayedOpen = false;
  int result = runModal(box, [&] {
    QTest::keyClick(&box, Qt::Key_Escape);
    stayedOpen = box.isVisible();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &box, Qt::Key_Return);
  });
  QVERIFY(stayedOpen);
  QCOMPARE(result, int(QDialog::Accepted));
  QVERIFY(box.isHidden());

  // Shown again it is the same box, where it was left; the close box ends it with Cancel.
  box.move(box.pos() + QPoint(7, 5));
  const QPoint where = box.pos();
  QPoint shownAt;
  result = runModal(box, [&] {
    shownAt = box.pos();
    box.close();
  });
  QCOMPARE(shownAt, where);
  QCOMPARE(result, int(QDialog::Rejected));
  QVERIFY(box.isHidden());

  result = runModal(box, [&] { QTest::mouseClick(box.OKButton, Qt::LeftButton); });
  QCOMPARE(result, int(QDialog::Accepted));
}

void TestResources::aboutMailLink()
{
  QCOMPARE(TAboutBox::mailLink(),
           QStringLiteral("mailto:contact@tesmo-editeur.fr?subject=A propos de l'Orvelle"));
  UrlCatcher mail(QStringLiteral("mailto"));
  TAboutBox box;
  bool openAfterClick = false;
  runModal(box, [&] {
    QTest::mouseClick(box.Label1, Qt::LeftButton, {}, box.Label1->rect().center());
    openAfterClick = box.isVisible();
  });
  QCOMPARE(mail.urls.size(), 1);
  QCOMPARE(mail.urls.first().scheme(), QStringLiteral("mailto"));
  QCOMPARE(mail.urls.first().path(), TAboutBox::authorAddress());
  QCOMPARE(mail.urls.first().query(QUrl::FullyDecoded), QStringLiteral("subject=A propos de l'Orvelle"));
  QVERIFY(openAfterClick);
  QVERIFY(mail.visibleWindows.contains(QStringLiteral("AboutBox")));

  // A release outside the address is no click.
  runModal(box, [&] {
    QTest::mousePress(box.Label1, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseRelease(box.Label1, Qt::LeftButton, {}, QPoint(-20, 40));
  });
  QCOMPARE(mail.urls.size(), 1);
}

void TestResources::helpPathFollowsExecutable()
{
  QTemporaryDir elsewhere;
  QVERIFY(elsewhere.isValid());
  const QString before = QDir::currentPath();
  QVERIFY(QDir::setCurrent(elsewhere.path()));
  const QString path = HelpFilePath();
  QDir::setCurrent(before);
  QCOMPARE(path, QCoreApplication::applicationDirPath() + QStringLiteral("/Help/Tesmo.html"));
  QVERIFY(QDir::isAbsolutePath(path));
}

void TestResources::aboutCommandShowsTheOneBox()
{
  TMainForm form;
  AboutBox = new TAboutBox(&form); // as at start-up: created once, hidden
  const QPointer<TAboutBox> created = AboutBox;
  QVERIFY(AboutBox->isHidden());
  QList<QWidget *> shown;
  QList<QPoint> places;
  for (int run = 0; run < 2; ++run) {
    QTimer::singleShot(0, &form, [&] {
      QTRY_VERIFY(QApplication::activeModalWidget());
      shown << QApplication::activeModalWidget();
      places << shown.last()->pos();
      QTest::mouseClick(AboutBox->OKButton, Qt::LeftButton);
    });
    form.HelpAbout->trigger(); // returns once the box has closed
    QVERIFY(AboutBox->isHidden());
    AboutBox->move(AboutBox->pos() + QPoint(10, 0));
  }
  QCOMPARE(shown, (QList<QWidget *>{created.data(), created.data()}));
  QCOMPARE(places.at(1), places.at(0) + QPoint(10, 0)); // kept where it was left
  QCOMPARE(AboutBox, created.data());
  AboutBox = nullptr; // the main window owns it
}

void TestResources::helpCommandOpensPageBesideExecutable()
{
  UrlCatcher files(QStringLiteral("file"));
  TMainForm form;
  QTemporaryDir elsewhere;
  const QString before = QDir::currentPath();
  QVERIFY(QDir::setCurrent(elsewhere.path()));
  form.HelpApp->trigger();
  QDir::setCurrent(before);
  QCOMPARE(files.urls.size(), 1);
  QCOMPARE(files.urls.first(), QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                                   QStringLiteral("/Help/Tesmo.html")));
}

// Every action of the main window has its row in the help page, under its own caption.
void TestResources::helpPageCoversEveryCommand()
{
  QFile page(QStringLiteral(TESMO_SOURCE_DIR "/resources/Help/Tesmo.html"));
  QVERIFY(page.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(page.readAll());
  TMainForm form;
  const QList<QAction *> actions = form.ActionList->findChildren<QAction *>(Qt::FindDirectChildrenOnly);
  QCOMPARE(actions.size(), 41);
  QStringList missing;
  for (QAction *action : actions) {
    const QString caption = QString(action->text()).remove(QLatin1Char('&')).trimmed();
    if (!html.contains(QStringLiteral("id=\"%1\"").arg(action->objectName())) ||
        !html.contains(caption))
      missing << action->objectName() + QStringLiteral(" (") + caption + QLatin1Char(')');
    const QString keys = action->shortcut().toString();
    // "Ctrl++": the last key is the plus key itself.
    QStringList parts = keys.endsWith(QLatin1String("++")) ? keys.chopped(2).split(QLatin1Char('+')) : keys.split(QLatin1Char('+'));
    if (keys.endsWith(QLatin1String("++")))
      parts << QStringLiteral("+");
    if (!keys.isEmpty() && !html.contains(QStringLiteral("<kbd>") + parts.join(QStringLiteral("</kbd>+<kbd>")) + QStringLiteral("</kbd>")))
      missing << action->objectName() + QStringLiteral(" keys ") + keys;
  }
  QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"

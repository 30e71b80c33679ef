#include "richedit/TRichEdit.h"

#include <QtTest>

class TestRichEdit : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void selectAll();
};

void TestRichEdit::selectAll()
{
  TRichEdit edit;
  edit.setPlainText(QStringLiteral("un\ndeux"));
  edit.setSelStart(0);
  edit.setSelLength(edit.Text().length());
  QCOMPARE(edit.SelLength(), 7);
}

QTEST_MAIN(TestRichEdit)
#include "tst_richedit.moc"

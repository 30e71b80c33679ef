#include <QTest>
class CorpusTest : public QObject {
  Q_OBJECT
};
QTEST_MAIN(CorpusTest)
#include "tst_corpus.moc"

// The paragraph heights of the document layout, edited at random side by side with a plain
// vector: every sum, every paragraph found at a height and every height read back agree.

#include "layout/BlockHeights.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <numeric>
#include <vector>

using tesmo::richedit::BlockHeights;

namespace {

// Compares what BlockHeights answers with the vector, for every paragraph or for a sample of
// them; false at the first difference.
bool agrees(const BlockHeights &heights, const std::vector<int> &model, bool every, QRandomGenerator &random,
            QString *why)
{
  if (heights.count() != int(model.size())) {
    *why = QStringLiteral("count %1, expected %2").arg(heights.count()).arg(model.size());
    return false;
  }
  std::vector<qint64> tops(model.size() + 1, 0);
  std::partial_sum(model.begin(), model.end(), tops.begin() + 1, [](qint64 a, int b) { return a + b; });
  if (heights.total() != tops.back()) {
    *why = QStringLiteral("total %1, expected %2").arg(heights.total()).arg(tops.back());
    return false;
  }
  // The paragraph a height falls in, read off the vector: paragraphs of no height are skipped.
  const auto blockAt = [&](qint64 y) {
    const auto after = std::upper_bound(tops.begin() + 1, tops.end(), y);
    return after == tops.end() ? -1 : int(after - tops.begin() - 1);
  };
  const std::size_t checks = every ? model.size() + 1 : std::min<std::size_t>(64, model.size() + 1);
  for (std::size_t k = 0; k < checks; ++k) {
    const std::size_t i = every ? k : std::size_t(random.bounded(int(model.size()) + 1));
    if (heights.top(int(i)) != tops[i]) {
      *why = QStringLiteral("top(%1) %2, expected %3").arg(i).arg(heights.top(int(i))).arg(tops[i]);
      return false;
    }
    if (i == model.size())
      continue;
    if (heights.height(int(i)) != model[i]) {
      *why = QStringLiteral("height(%1) %2, expected %3").arg(i).arg(heights.height(int(i))).arg(model[i]);
      return false;
    }
    // Both ends of the paragraph, and just past them.
    for (const qint64 y : {tops[i] - 1, tops[i], tops[i + 1] - 1, tops[i + 1]}) {
      if (y >= 0 && heights.blockAt(y) != blockAt(y)) {
        *why = QStringLiteral("blockAt(%1) %2, expected %3").arg(y).arg(heights.blockAt(y)).arg(blockAt(y));
        return false;
      }
    }
  }
  return true;
}

} // namespace

class BlockHeightsTest : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void randomEdits_data();
  void randomEdits();
  void outOfRange();
};

void BlockHeightsTest::randomEdits_data()
{
  QTest::addColumn<int>("initial");      // paragraphs to begin with
  QTest::addColumn<int>("longestRun");   // paragraphs put in or taken out at once, at most
  QTest::addColumn<int>("noHeightShare"); // of 10 heights set, how many are 0 (a table's rows)
  QTest::addColumn<quint32>("seed");
  // Typing: a paragraph or two at a time, chunks split and merged one paragraph at a time.
  QTest::newRow("paragraphs") << 3000 << 3 << 1 << 1u;
  // Pastes, cuts, undos and a file read in slices: chunks built and emptied whole.
  QTest::newRow("long runs") << 1 << 3000 << 1 << 2u;
  // Most paragraphs without height: a height still finds the one that has it.
  QTest::newRow("mostly no height") << 1 << 600 << 8 << 3u;
}

void BlockHeightsTest::randomEdits()
{
  QFETCH(int, initial);
  QFETCH(int, longestRun);
  QFETCH(int, noHeightShare);
  QFETCH(quint32, seed);
  QRandomGenerator random(seed);
  const auto aHeight = [&] { return int(random.bounded(10)) < noHeightShare ? 0 : int(random.bounded(1, 5000)); };

  BlockHeights heights;
  std::vector<int> model;
  heights.reset(initial, 1000);
  model.assign(std::size_t(initial), 1000);
  for (int i = 0; i < initial; ++i) {
    model[std::size_t(i)] = aHeight();
    heights.setHeight(i, model[std::size_t(i)]);
  }
  constexpr int kSteps = 3000;
  for (int step = 0; step < kSteps; ++step) {
    const int count = int(model.size());
    const int kind = int(random.bounded(10));
    QString what;
    if (kind < 4 || count == 0) {
      const int at = int(random.bounded(count + 1));
      const int run = int(random.bounded(1, longestRun + 1));
      const int height = aHeight();
      heights.insert(at, run, height);
      model.insert(model.begin() + at, std::size_t(run), height);
      what = QStringLiteral("insert(%1, %2, %3)").arg(at).arg(run).arg(height);
    } else if (kind < 7) {
      const int at = int(random.bounded(count));
      // More taken out than put in at times, so that the document shrinks to nothing too.
      const int run = int(random.bounded(1, longestRun + longestRun / 2 + 2));
      heights.remove(at, run);
      model.erase(model.begin() + at, model.begin() + std::min(count, at + run));
      what = QStringLiteral("remove(%1, %2)").arg(at).arg(run);
    } else {
      const int at = int(random.bounded(count));
      const int height = aHeight();
      heights.setHeight(at, height);
      model[std::size_t(at)] = height;
      what = QStringLiteral("setHeight(%1, %2)").arg(at).arg(height);
    }
    QString why;
    if (!agrees(heights, model, step % 32 == 0 || step == kSteps - 1, random, &why))
      QFAIL(qPrintable(QStringLiteral("step %1, after %2: %3").arg(step).arg(what, why)));
    // Grown too long for the check of every paragraph to stay quick: cut back.
    if (model.size() > 6000) {
      heights.remove(1000, int(model.size()) - 1000);
      model.resize(1000);
    }
  }
}

void BlockHeightsTest::outOfRange()
{
  // While a change is being reported the document may have paragraphs these heights do not.
  BlockHeights heights;
  QCOMPARE(heights.blockAt(0), -1);
  QCOMPARE(heights.top(3), 0);
  heights.setHeight(0, 5); // nothing to set
  QCOMPARE(heights.total(), 0);
  heights.reset(3, 10);
  QCOMPARE(heights.height(3), 0);
  QCOMPARE(heights.height(-1), 0);
  QCOMPARE(heights.top(7), 30);
  heights.setHeight(5, 100);
  QCOMPARE(heights.total(), 30);
  QCOMPARE(heights.blockAt(30), -1);
  QCOMPARE(heights.blockAt(-4), 0);
  heights.remove(2, 10); // only what there is
  QCOMPARE(heights.count(), 2);
  heights.insert(9, 1, 7); // at the end
  QCOMPARE(heights.count(), 3);
  QCOMPARE(heights.top(2), 20);
  QCOMPARE(heights.blockAt(26), 2);
}

QTEST_APPLESS_MAIN(BlockHeightsTest)
#include "tst_blockheights.moc"

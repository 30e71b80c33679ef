// How closely our reading of RTF files agrees with LibreOffice's: for each file, the share of
// characters whose text agrees, and of those the share whose bold, italic, underline, size,
// colour and paragraph alignment agree. Run through bench/fidelity.sh, which has LibreOffice
// convert the files to flat ODF first.
//
//   fidelity FILE.rtf FILE.fodt [FILE.rtf FILE.fodt ...]

#include "PeerDocument.h"

#include "rtf/RtfCodepage.h"
#include "rtf/RtfReader.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using interop::PeerDocument;

namespace {

// One character with what is compared of it.
struct Char {
  char16_t c;
  bool bold, italic, underline;
  int halfPoints;
  QString color;
  QString align;
};

bool isRightToLeft(char16_t u)
{
  return (u >= 0x0590 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF);
}

// LibreOffice's characters and formats as shown: symbol-font text as the characters it draws
// (it keeps them as private-use characters), right-to-left text in its complex-script size and
// weight.
std::vector<Char> flatten(const PeerDocument &doc)
{
  std::vector<Char> out;
  for (const auto &p : doc.paragraphs) {
    if (p.text.isEmpty())
      continue; // an empty paragraph has no character to compare (readers differ on the last one)
    for (const auto &run : p.runs) {
      QString color = run.color.toLower();
      if (color == u"#000000")
        color.clear(); // black and the automatic colour look alike
      const tesmo::rtf::SymbolFont symbol = tesmo::rtf::symbolFontOf(run.font);
      for (QChar ch : run.text) {
        char16_t c = ch.unicode();
        if (symbol != tesmo::rtf::SymbolFont::None && c >= 0xF020 && c < 0xF100)
          c = tesmo::rtf::symbolFontCharacter(symbol, static_cast<unsigned char>(c - 0xF000));
        const bool complex = run.complexPoints > 0 && isRightToLeft(c);
        out.push_back(Char{c, complex ? run.complexBold : run.bold, run.italic, run.underline,
                           int(std::lround((complex ? run.complexPoints : run.points) * 2)), color, p.align});
      }
    }
    out.push_back(Char{u'\n', false, false, false, 0, QString(), p.align});
  }
  return out;
}

// Pairs of indices of equal characters, in order (a longest common subsequence where the
// table fits in memory; greedy matching of equal stretches beyond).
void match(const std::vector<Char> &a, std::size_t a0, std::size_t a1, const std::vector<Char> &b, std::size_t b0,
           std::size_t b1, std::vector<std::pair<std::size_t, std::size_t>> &pairs)
{
  // Common prefix and suffix first: most files agree almost everywhere.
  while (a0 < a1 && b0 < b1 && a[a0].c == b[b0].c)
    pairs.emplace_back(a0++, b0++);
  std::vector<std::pair<std::size_t, std::size_t>> tail;
  while (a1 > a0 && b1 > b0 && a[a1 - 1].c == b[b1 - 1].c)
    tail.emplace_back(--a1, --b1);
  const std::size_t n = a1 - a0, m = b1 - b0;
  if (n > 0 && m > 0) {
    if (n * m <= 40'000'000) {
      std::vector<std::uint16_t> dp((n + 1) * (m + 1), 0); // lengths, capped: only the path matters
      const auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t & { return dp[i * (m + 1) + j]; };
      for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
          at(i, j) = a[a0 + i].c == b[b0 + j].c ? std::uint16_t(std::min(at(i + 1, j + 1) + 1, 65535))
                                                 : std::max(at(i + 1, j), at(i, j + 1));
      std::size_t i = 0, j = 0;
      while (i < n && j < m) {
        if (a[a0 + i].c == b[b0 + j].c) {
          pairs.emplace_back(a0 + i++, b0 + j++);
        } else if (at(i + 1, j) >= at(i, j + 1)) {
          ++i;
        } else {
          ++j;
        }
      }
    } else {
      // Too large for the table: split at the middle of the shorter side's best anchor.
      const std::size_t mid = a0 + n / 2;
      std::size_t found = b1;
      const std::size_t window = 64;
      for (std::size_t j = b0; j + window <= b1 && found == b1; ++j) {
        bool same = mid + window <= a1;
        for (std::size_t k = 0; same && k < window; ++k)
          same = a[mid + k].c == b[j + k].c;
        if (same)
          found = j;
      }
      if (found != b1) { // no anchor: nothing in between counts as agreeing
        match(a, a0, mid, b, b0, found, pairs);
        match(a, mid, a1, b, found, b1, pairs);
      }
    }
  }
  pairs.insert(pairs.end(), tail.rbegin(), tail.rend());
}

struct Score {
  std::size_t ours = 0, theirs = 0, matched = 0;
  std::size_t bold = 0, italic = 0, underline = 0, size = 0, color = 0, align = 0, all = 0;
  void add(const Score &s)
  {
    ours += s.ours; theirs += s.theirs; matched += s.matched; bold += s.bold; italic += s.italic;
    underline += s.underline; size += s.size; color += s.color; align += s.align; all += s.all;
  }
};

Score compare(const std::vector<Char> &ours, const std::vector<Char> &theirs)
{
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  match(ours, 0, ours.size(), theirs, 0, theirs.size(), pairs);
  Score s;
  s.ours = ours.size();
  s.theirs = theirs.size();
  s.matched = pairs.size();
  static const bool explain = qEnvironmentVariableIsSet("FIDELITY_EXPLAIN");
  int explained = 0;
  if (explain) {
    // The characters either side has alone.
    std::vector<bool> a(ours.size()), b(theirs.size());
    for (const auto &[i, j] : pairs) {
      a[i] = true;
      b[j] = true;
    }
    QString onlyOurs, onlyTheirs;
    for (std::size_t i = 0; i < ours.size(); ++i)
      if (!a[i])
        onlyOurs += QChar(ours[i].c);
    for (std::size_t j = 0; j < theirs.size(); ++j)
      if (!b[j])
        onlyTheirs += QChar(theirs[j].c);
    std::fprintf(stderr, "  only ours: [%s]\n  only LibreOffice's: [%s]\n", qPrintable(onlyOurs), qPrintable(onlyTheirs));
  }
  for (const auto &[i, j] : pairs) {
    const Char &a = ours[i];
    const Char &b = theirs[j];
    if (explain && explained < 20 && a.c != u'\n' &&
        (a.bold != b.bold || a.italic != b.italic || a.underline != b.underline || a.halfPoints != b.halfPoints ||
         a.color != b.color || a.align != b.align)) {
      ++explained;
      std::fprintf(stderr, "  '%s': ours b%d i%d u%d %d %s %s / LO b%d i%d u%d %d %s %s\n",
                   qPrintable(QString(QChar(a.c))), a.bold, a.italic, a.underline, a.halfPoints, qPrintable(a.color),
                   qPrintable(a.align), b.bold, b.italic, b.underline, b.halfPoints, qPrintable(b.color), qPrintable(b.align));
    }
    const bool sep = a.c == u'\n'; // a paragraph end has no character format of its own
    const bool bold = sep || a.bold == b.bold;
    const bool italic = sep || a.italic == b.italic;
    const bool underline = sep || a.underline == b.underline;
    const bool size = sep || a.halfPoints == b.halfPoints;
    const bool color = sep || a.color == b.color;
    const bool align = a.align == b.align;
    s.bold += bold; s.italic += italic; s.underline += underline; s.size += size; s.color += color; s.align += align;
    s.all += bold && italic && underline && size && color && align;
  }
  return s;
}

double percent(std::size_t part, std::size_t whole)
{
  return whole ? 100.0 * double(part) / double(whole) : 100.0;
}

void print(const QString &name, const Score &s)
{
  std::printf("%-34s %8zu %8zu %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f\n", qPrintable(name.left(34)), s.ours,
              s.theirs, percent(s.matched, std::max(s.ours, s.theirs)), percent(s.bold, s.matched),
              percent(s.italic, s.matched), percent(s.underline, s.matched), percent(s.size, s.matched),
              percent(s.color, s.matched), percent(s.align, s.matched), percent(s.all, s.matched));
}

// What LibreOffice puts in the flat ODF besides the body: page headers and footers (master
// styles), footnote bodies and comments, which are not the body's text.
QByteArray bodyOnly(QByteArray xml)
{
  const auto cut = [&xml](const QByteArray &open, const QByteArray &close) {
    for (qsizetype from = xml.indexOf(open); from >= 0; from = xml.indexOf(open, from)) {
      const qsizetype to = xml.indexOf(close, from);
      if (to < 0)
        break;
      xml.remove(from, to + close.size() - from);
    }
  };
  cut("<office:master-styles>", "</office:master-styles>");
  cut("<text:note-body>", "</text:note-body>"); // the citation (its number) stays, as it shows
  cut("<office:annotation ", "</office:annotation>");
  cut("<office:annotation>", "</office:annotation>");
  return xml;
}

} // namespace

int main(int argc, char **argv)
{
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() < 2 || args.size() % 2 != 0) {
    std::fprintf(stderr, "usage: fidelity FILE.rtf FILE.fodt [...]\n");
    return 2;
  }
  std::printf("%-34s %8s %8s %7s %7s %7s %7s %7s %7s %7s %7s\n", "file", "ours", "LO", "text%", "bold%", "ital%",
              "undl%", "size%", "colr%", "algn%", "fmt%");
  Score total;
  int unread = 0;
  for (qsizetype i = 0; i < args.size(); i += 2) {
    const QString name = QFileInfo(args.at(i)).fileName();
    QFile rtf(args.at(i));
    QFile fodt(args.at(i + 1));
    if (!rtf.open(QIODevice::ReadOnly) || !fodt.open(QIODevice::ReadOnly)) {
      std::printf("%-34s LibreOffice did not read it\n", qPrintable(name.left(34)));
      ++unread;
      continue;
    }
    QTextDocument doc;
    (void)tesmo::rtf::readRtf(rtf.readAll(), &doc);
    QString error;
    const PeerDocument theirs = interop::readFlatOdf(bodyOnly(fodt.readAll()), &error);
    const Score s = compare(flatten(interop::fromTextDocument(doc)), flatten(theirs));
    print(name, s);
    total.add(s);
  }
  print(QStringLiteral("OVERALL"), total);
  if (unread)
    std::printf("%d file(s) LibreOffice did not read\n", unread);
  return 0;
}

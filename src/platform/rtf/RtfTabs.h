#pragma once
// Tab stops. The file counts its stops from the text area's left edge (where a paragraph
// without indents starts), with default stops every \deftab from there; Qt's layout counts a
// paragraph's stops from where its line starts. A paragraph's stops are kept as the file gives
// them (KeptParagraphRtf) and shown through QTextBlockFormat::tabPositions, which hold them
// counted from the paragraph's first line (its left margin plus its first-line indent), so that
// its first line, and every line of a paragraph without a first-line indent, is laid out as
// LibreOffice and Word lay it out. Qt's tabs know no leader: the dots or lines a file asks for
// before a stop (\tldot, \tlmdot, \tlhyph, \tlul, \tlth, \tleq) are painted over the
// layout (TabLeaders).

#include <QByteArray>
#include <QList>
#include <QTextOption>
#include <QVariant>

#include <array>

#include <utility>

class QTextBlockFormat;

namespace tesmo::rtf {

// Word's default tab width, which RTF means when it gives no \deftab: 720 twips.
constexpr int kDefaultTabTwips = 720;

// The stops that paragraph words as the reader keeps them give (\tx with the \tqr, \tqc or
// \tqdec before it; a bar \tb stops nothing), in pixels from the text area's left edge, in
// order of position. A decimal stop lines up the decimal separator of the user's locale; Qt
// sets a number without one from the stop on, where Word and LibreOffice end it there.
QList<QTextOption::Tab> fileTabStops(const QByteArray &words);

// What a paragraph's format shows as its tabPositions, counted from its first line's start:
// its file's stops; in a paragraph whose first line hangs out to the left, the left margin as
// a stop (as Word and LibreOffice have it); and when the first line starts off the grid of
// default stops (defaultTab pixels apart from the text area's edge), the default stops after
// the file's, which Qt would otherwise count from the line's start.
QList<QTextOption::Tab> shownTabStops(const QTextBlockFormat &format, double defaultTab);

// What fills the room a tab takes up to a stop.
enum class TabLeader : char { None, Dots, MiddleDots, Hyphens, Underline, ThickLine, Equals };

// The stops of a paragraph that have a leader, at their positions in shownTabStops.
QList<std::pair<double, TabLeader>> shownTabLeaders(const QTextBlockFormat &format);

// The format with its tabPositions made again from its margins (after an indent changed).
void showTabStops(QTextBlockFormat &format, double defaultTab);

// showTabStops for a whole file's paragraphs: most of them have the stops of one of the last
// few, which are given again without being made anew.
class TabStopsShown {
public:
  void show(QTextBlockFormat &format, double defaultTab);

private:
  struct Entry {
    QByteArray words;
    double left = 0;
    double indent = 0;
    double defaultTab = 0;
    QVariant stops; // invalid: none
  };
  static constexpr std::size_t kEntries = 4;
  std::array<Entry, kEntries> m_entries;
  std::size_t m_used = 0;
  std::size_t m_next = 0;
};

} // namespace tesmo::rtf

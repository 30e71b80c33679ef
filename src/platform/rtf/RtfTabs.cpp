#include "rtf/RtfTabs.h"

#include "rtf/DocumentModel.h"
#include "rtf/Units.h"

#include <QLocale>
#include <QTextBlockFormat>

#include <algorithm>
#include <cmath>

namespace tesmo::rtf {

namespace {

QChar decimalSeparator()
{
  const QString point = QLocale().decimalPoint();
  return point.size() == 1 ? point.front() : QLatin1Char('.');
}

} // namespace

namespace {

struct FileStop {
  QTextOption::Tab tab;
  TabLeader leader = TabLeader::None;
};

QList<FileStop> parseStops(const QByteArray &words)
{
  QList<FileStop> stops;
  FileStop next;
  const char *p = words.constData();
  const char *end = p + words.size();
  while (p < end) {
    if (*p != '\\') {
      ++p;
      continue;
    }
    const char *name = ++p;
    while (p < end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')))
      ++p;
    const QByteArrayView word(name, p - name);
    const char *number = p;
    if (p < end && *p == '-')
      ++p;
    while (p < end && *p >= '0' && *p <= '9')
      ++p;
    const long long value = QByteArrayView(number, p - number).toLongLong();
    if (word == "tqr") {
      next.tab.type = QTextOption::RightTab;
    } else if (word == "tqc") {
      next.tab.type = QTextOption::CenterTab;
    } else if (word == "tqdec") {
      next.tab.type = QTextOption::DelimiterTab;
    } else if (word == "tldot") {
      next.leader = TabLeader::Dots;
    } else if (word == "tlmdot") {
      next.leader = TabLeader::MiddleDots;
    } else if (word == "tlhyph") {
      next.leader = TabLeader::Hyphens;
    } else if (word == "tlul") {
      next.leader = TabLeader::Underline;
    } else if (word == "tlth") {
      next.leader = TabLeader::ThickLine;
    } else if (word == "tleq") {
      next.leader = TabLeader::Equals;
    } else if (word == "tx" || word == "tb") {
      // A stop past 22 inches (the widest paper) or before the edge is no stop of any line.
      if (word == "tx" && value > 0 && value <= 31680) {
        next.tab.position = units::twipsToPixels(static_cast<double>(value));
        // Numbers line up on the decimal separator of the user's locale, as in Word and
        // LibreOffice.
        if (next.tab.type == QTextOption::DelimiterTab)
          next.tab.delimiter = decimalSeparator();
        stops.append(next);
      }
      next = FileStop(); // the kind and leader words say what the next stop is
    }
  }
  std::stable_sort(stops.begin(), stops.end(),
                   [](const FileStop &a, const FileStop &b) { return a.tab.position < b.tab.position; });
  return stops;
}

// Where a paragraph's first line starts, from the text area's edge.
double firstLineStart(const QTextBlockFormat &format) { return format.leftMargin() + format.textIndent(); }

} // namespace

QList<QTextOption::Tab> fileTabStops(const QByteArray &words)
{
  QList<QTextOption::Tab> stops;
  for (const FileStop &stop : parseStops(words))
    stops.append(stop.tab);
  return stops;
}

QList<std::pair<double, TabLeader>> shownTabLeaders(const QTextBlockFormat &format)
{
  QList<std::pair<double, TabLeader>> leaders;
  const QByteArray words = format.property(model::KeptParagraphRtf).toByteArray();
  if (!words.contains("\\tl"))
    return leaders;
  const double first = firstLineStart(format);
  for (const FileStop &stop : parseStops(words))
    if (stop.leader != TabLeader::None && stop.tab.position > first)
      leaders.append({stop.tab.position - first, stop.leader});
  return leaders;
}

QList<QTextOption::Tab> shownTabStops(const QTextBlockFormat &format, double defaultTab)
{
  QList<QTextOption::Tab> stops = fileTabStops(format.property(model::KeptParagraphRtf).toByteArray());
  const double left = format.leftMargin();
  const double first = firstLineStart(format);
  if (first < left && std::none_of(stops.cbegin(), stops.cend(), [left](const QTextOption::Tab &t) { return t.position == left; })) {
    const auto at = std::find_if(stops.begin(), stops.end(), [left](const QTextOption::Tab &t) { return t.position > left; });
    stops.insert(at, QTextOption::Tab(left, QTextOption::LeftTab));
  }
  QList<QTextOption::Tab> shown;
  for (QTextOption::Tab stop : stops) {
    stop.position -= first;
    if (stop.position > 0)
      shown.append(stop);
  }
  // The default stops, as far as the widest paper reaches.
  constexpr double kFarthest = units::twipsToPixels(31680);
  if (defaultTab >= 1 && std::abs(std::remainder(first, defaultTab)) > 0.01) {
    const double after = std::max(first, stops.isEmpty() ? first : stops.back().position);
    for (double at = (std::floor(after / defaultTab + 1e-9) + 1) * defaultTab; at <= kFarthest; at += defaultTab)
      shown.append(QTextOption::Tab(at - first, QTextOption::LeftTab));
  }
  return shown;
}

void showTabStops(QTextBlockFormat &format, double defaultTab)
{
  const QList<QTextOption::Tab> stops = shownTabStops(format, defaultTab);
  if (stops.isEmpty())
    format.clearProperty(QTextFormat::TabPositions);
  else
    format.setTabPositions(stops);
}

void TabStopsShown::show(QTextBlockFormat &format, double defaultTab)
{
  const QByteArray words = format.property(model::KeptParagraphRtf).toByteArray();
  const double left = format.leftMargin();
  const double indent = format.textIndent();
  for (std::size_t i = 0; i < m_used; ++i) {
    const Entry &entry = m_entries[i];
    if (entry.left == left && entry.indent == indent && entry.defaultTab == defaultTab && entry.words == words) {
      if (entry.stops.isValid())
        format.setProperty(QTextFormat::TabPositions, entry.stops);
      else
        format.clearProperty(QTextFormat::TabPositions);
      return;
    }
  }
  showTabStops(format, defaultTab);
  m_entries[m_next] = Entry{words, left, indent, defaultTab, format.property(QTextFormat::TabPositions)};
  m_next = (m_next + 1) % kEntries;
  if (m_used < kEntries)
    ++m_used;
}

} // namespace tesmo::rtf

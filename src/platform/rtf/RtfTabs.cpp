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

QList<QTextOption::Tab> fileTabStops(const QByteArray &words)
{
  QList<QTextOption::Tab> stops;
  QTextOption::TabType type = QTextOption::LeftTab;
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
      type = QTextOption::RightTab;
    } else if (word == "tqc") {
      type = QTextOption::CenterTab;
    } else if (word == "tqdec") {
      type = QTextOption::DelimiterTab;
    } else if (word == "tx" || word == "tb") {
      // A stop past 22 inches (the widest paper) or before the edge is no stop of any line.
      if (word == "tx" && value > 0 && value <= 31680) {
        QTextOption::Tab stop(units::twipsToPixels(static_cast<double>(value)), type);
        // Numbers line up on the decimal separator of the user's locale, as in Word and
        // LibreOffice.
        if (type == QTextOption::DelimiterTab)
          stop.delimiter = decimalSeparator();
        stops.append(stop);
      }
      type = QTextOption::LeftTab; // the kind and leader words say what the next stop is
    }
  }
  std::stable_sort(stops.begin(), stops.end(),
                   [](const QTextOption::Tab &a, const QTextOption::Tab &b) { return a.position < b.position; });
  return stops;
}

QList<QTextOption::Tab> shownTabStops(const QTextBlockFormat &format, double defaultTab)
{
  QList<QTextOption::Tab> stops = fileTabStops(format.property(model::KeptParagraphRtf).toByteArray());
  const double left = format.leftMargin();
  const double first = left + format.textIndent();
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

} // namespace tesmo::rtf

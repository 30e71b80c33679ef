#include "rtf/RtfLists.h"

#include "rtf/DocumentModel.h"
#include "rtf/RtfCodepage.h"
#include "rtf/RtfTabs.h"
#include "rtf/RtfWriter.h"
#include "rtf/Units.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <cmath>

namespace tesmo::rtf {

namespace {

constexpr int kBullet = 23;
constexpr int kNoNumber = 255;
constexpr qint64 kEditorListKeys = qint64(1) << 40; // groups of lists made without a group

QTextListFormat::Style qtStyleFor(int numberFormat)
{
  switch (numberFormat) {
  case 1: return QTextListFormat::ListUpperRoman;
  case 2: return QTextListFormat::ListLowerRoman;
  case 3: return QTextListFormat::ListUpperAlpha;
  case 4: return QTextListFormat::ListLowerAlpha;
  case kBullet: return QTextListFormat::ListDisc;
  default: return QTextListFormat::ListDecimal;
  }
}

QString roman(int value, bool upper)
{
  static constexpr struct { int value; const char *text; } kDigits[] = {
    {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"},
    {50, "l"}, {40, "xl"}, {10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"},
  };
  QString out;
  for (const auto &digit : kDigits) {
    while (value >= digit.value) {
      out += QLatin1String(digit.text);
      value -= digit.value;
    }
  }
  return upper ? out.toUpper() : out;
}

} // namespace

// --- Reading ------------------------------------------------------------------------------------

void ListTables::finishLevel()
{
  if (levelOfOverride) {
    overrideLevel.level = level;
    overrideLevel.hasLevel = true;
    levelOfOverride = false;
  } else if (list.levels.size() < 9) {
    list.levels.push_back(level);
  }
  level = ListLevelDef();
}

void ListTables::finishOverrideLevel()
{
  if (overrideLevels.size() < 9)
    overrideLevels.push_back(overrideLevel);
  overrideLevel = ListOverrideLevelDef();
}

void ListTables::finishList()
{
  m_listsById.insert(list.id, list);
  list = ListDef();
}

void ListTables::finishOverride()
{
  m_listOfOverride.insert(overrideIndex, overrideListId);
  m_overrideLevels.insert(overrideIndex, std::move(overrideLevels));
  overrideLevels.clear();
  overrideIndex = 0;
  overrideListId = 0;
}

int ListTables::addPn(const PnDef &pn)
{
  const QString key = QString::number(pn.numberFormat) + QChar(1) + QString::number(pn.startAt) + QChar(1) +
                      QString::number(pn.font) + QChar(1) + QString::number(pn.continued) + QChar(1) +
                      pn.before + QChar(1) + pn.after;
  auto it = m_pnIndex.constFind(key);
  if (it == m_pnIndex.constEnd()) {
    it = m_pnIndex.insert(key, static_cast<int>(m_pnDefs.size()));
    m_pnDefs.push_back(pn);
  }
  return *it;
}

const PnDef *ListTables::pn(int index) const
{
  return index >= 0 && static_cast<std::size_t>(index) < m_pnDefs.size() ? &m_pnDefs[static_cast<std::size_t>(index)]
                                                                          : nullptr;
}

// Qt's own prefix and suffix around the level's number, for what reads the list format alone.
void setQtAffixes(QTextListFormat &format, const QString &text, int level)
{
  const qsizetype own = text.lastIndexOf(QChar(char16_t(level)));
  if (own < 0)
    return;
  qsizetype before = own;
  while (before > 0 && text.at(before - 1).unicode() >= 9)
    --before;
  qsizetype after = own + 1;
  while (after < text.size() && text.at(after).unicode() >= 9)
    ++after;
  format.setNumberPrefix(text.mid(before, own - before));
  format.setNumberSuffix(text.mid(own + 1, after - own - 1));
}

// A label in a symbol font: its bytes, or the private-use characters U+F020..U+F0FF that
// stand for them (Word's bullet is \u-3913, U+F0B7), become what they show.
QString ListTables::labelText(const QString &text, int font, bool *privateUse) const
{
  const SymbolFont symbol = symbolFontOf(m_fontName(font));
  if (symbol == SymbolFont::None)
    return text;
  QString mapped = text;
  for (QChar &c : mapped) {
    const char16_t u = c.unicode();
    if (u >= 9 && u < 256) {
      c = QChar(symbolFontCharacter(symbol, static_cast<unsigned char>(u)));
    } else if (u >= 0xF020 && u < 0xF100) {
      c = QChar(symbolFontCharacter(symbol, static_cast<unsigned char>(u - 0xF000)));
      *privateUse = true;
    }
  }
  return mapped;
}

QTextListFormat ListTables::formatFor(int override, int levelIndex) const
{
  ListLevelDef level;
  level.numberFormat = kBullet;
  level.text = QStringLiteral("\x01\u2022");
  const auto listId = m_listOfOverride.constFind(override);
  if (listId != m_listOfOverride.constEnd()) {
    const auto def = m_listsById.constFind(*listId);
    if (def != m_listsById.constEnd() && static_cast<std::size_t>(levelIndex) < def->levels.size())
      level = def->levels[static_cast<std::size_t>(levelIndex)];
  }
  // The override's own level: a whole new definition, or a new start. The paragraphs of the
  // overrides of one list count together, but an override that changes a level counts on its
  // own (as "restart numbering" makes one), as LibreOffice counts it.
  bool ownCount = listId == m_listOfOverride.constEnd();
  if (const auto levels = m_overrideLevels.constFind(override); levels != m_overrideLevels.constEnd()) {
    for (const ListOverrideLevelDef &lfo : *levels)
      ownCount = ownCount || lfo.startOverride || lfo.hasLevel;
    if (static_cast<std::size_t>(levelIndex) < levels->size()) {
      const ListOverrideLevelDef &lfo = (*levels)[static_cast<std::size_t>(levelIndex)];
      if (lfo.hasLevel)
        level = lfo.level;
      if (lfo.startOverride && lfo.startAt >= 0)
        level.startAt = lfo.startAt;
    }
  }
  const qint64 groupKey = ownCount ? (qint64(1) << 33) + override : qint64(*listId);
  auto group = m_groupOfList.constFind(groupKey);
  if (group == m_groupOfList.constEnd())
    group = m_groupOfList.insert(groupKey, static_cast<int>(m_groupOfList.size()) + 1);
  QString text;
  if (!level.text.isEmpty()) {
    const int length = std::min<int>(level.text.at(0).unicode(), static_cast<int>(level.text.size()) - 1);
    text = level.text.mid(1, length);
  }
  if (level.numberFormat == kBullet && text.isEmpty())
    text = QStringLiteral("\u2022");

  QTextListFormat format;
  format.setStyle(qtStyleFor(level.numberFormat));
  format.setIndent(0);
  format.setProperty(model::ListGroup, *group);
  format.setProperty(model::ListLevelNumber, levelIndex);
  format.setProperty(model::ListNumberFormat, level.numberFormat);
  bool privateUse = false;
  format.setProperty(model::ListLevelText, labelText(text, level.font, &privateUse));
  if (privateUse)
    format.setProperty(model::ListLabelPrivateUse, true);
  format.setProperty(model::ListStartAt, level.startAt);
  if (level.follow != 0)
    format.setProperty(model::ListLevelFollow, level.follow);
  if (level.legal)
    format.setProperty(model::ListLegal, true);
  if (level.noRestart)
    format.setProperty(model::ListNoRestart, true);
  if (const QString font = m_fontName(level.font); !font.isEmpty() && level.numberFormat == kBullet)
    format.setProperty(model::ListLabelFont, font);
  if (level.numberFormat != kBullet)
    setQtAffixes(format, text, levelIndex);
  return format;
}

QTextListFormat ListTables::formatForPn(int index) const
{
  const PnDef *def = pn(index);
  if (!def)
    return QTextListFormat();
  QString text;
  bool privateUse = false;
  if (def->numberFormat == kBullet) {
    const auto shown = [](QChar c) { return c.unicode() >= 0x20 || c == u'\t'; };
    // A bullet of no character that shows (a damaged file's \'00) is the plain bullet, as
    // a bullet of none is.
    if (std::any_of(def->before.cbegin(), def->before.cend(), shown))
      text = labelText(def->before, def->font, &privateUse);
    if (!std::any_of(text.cbegin(), text.cend(), shown)) {
      text = QStringLiteral("\u2022");
      privateUse = false;
    }
  } else
    text = def->before + QChar(0) + def->after;
  QTextListFormat format;
  format.setStyle(qtStyleFor(def->numberFormat));
  format.setIndent(0);
  format.setProperty(model::ListGroup, -1 - index);
  format.setProperty(model::ListLevelNumber, 0);
  format.setProperty(model::ListNumberFormat, def->numberFormat);
  format.setProperty(model::ListLevelText, text);
  format.setProperty(model::ListStartAt, def->startAt);
  if (privateUse)
    format.setProperty(model::ListLabelPrivateUse, true);
  if (const QString font = m_fontName(def->font); !font.isEmpty() && def->numberFormat == kBullet)
    format.setProperty(model::ListLabelFont, font);
  if (def->numberFormat != kBullet)
    setQtAffixes(format, text, 0);
  return format;
}

// --- Labels ---------------------------------------------------------------------------------------

QString formatListNumber(int value, int numberFormat)
{
  switch (numberFormat) {
  case 1:
  case 2:
    if (value > 0 && value < 4000)
      return roman(value, numberFormat == 1);
    break;
  case 3:
  case 4:
    if (value > 0) {
      // a … z, then aa … zz, as Word counts.
      const QChar letter(char16_t((numberFormat == 3 ? u'A' : u'a') + (value - 1) % 26));
      return QString(std::min((value - 1) / 26 + 1, 100), letter);
    }
    break;
  case 22: return value >= 0 && value < 10 ? QStringLiteral("0%1").arg(value) : QString::number(value);
  case kBullet:
  case kNoNumber: return QString();
  default: break;
  }
  return QString::number(value);
}

ListLevelInfo listLevelInfo(const QTextList *list)
{
  ListLevelInfo info;
  if (!list)
    return info;
  const QTextListFormat format = list->format();
  const int group = format.intProperty(model::ListGroup);
  info.group = group != 0 ? group : kEditorListKeys + list->objectIndex();
  if (format.hasProperty(model::ListNumberFormat)) {
    info.level = std::clamp(format.intProperty(model::ListLevelNumber), 0, 8);
    info.numberFormat = format.intProperty(model::ListNumberFormat);
    info.startAt = format.hasProperty(model::ListStartAt) ? format.intProperty(model::ListStartAt) : 1;
    info.text = format.stringProperty(model::ListLevelText);
    info.labelFont = format.stringProperty(model::ListLabelFont);
    info.follow = format.intProperty(model::ListLevelFollow);
    info.legal = format.boolProperty(model::ListLegal);
    info.noRestart = format.boolProperty(model::ListNoRestart);
    info.privateUse = format.boolProperty(model::ListLabelPrivateUse);
    return info;
  }
  switch (format.style()) {
  case QTextListFormat::ListDisc: info.numberFormat = kBullet; info.text = QStringLiteral("\u2022"); break;
  case QTextListFormat::ListCircle: info.numberFormat = kBullet; info.text = QStringLiteral("\u25E6"); break;
  case QTextListFormat::ListSquare: info.numberFormat = kBullet; info.text = QStringLiteral("\u25AA"); break;
  case QTextListFormat::ListStyleUndefined: info.numberFormat = kBullet; info.text = QStringLiteral("\u2022"); break;
  default: {
    info.numberFormat = format.style() == QTextListFormat::ListUpperRoman ? 1
        : format.style() == QTextListFormat::ListLowerRoman ? 2
        : format.style() == QTextListFormat::ListUpperAlpha ? 3
        : format.style() == QTextListFormat::ListLowerAlpha ? 4 : 0;
    const QString suffix = format.hasProperty(QTextFormat::ListNumberSuffix) ? format.numberSuffix() : QStringLiteral(".");
    info.text = format.numberPrefix() + QChar(0) + suffix;
    break;
  }
  }
  return info;
}

ListCounter::Group &ListCounter::group(int number)
{
  const auto chunk = static_cast<std::size_t>(number) / kChunkGroups;
  if (chunk >= m_chunks.size())
    m_chunks.resize(chunk + 1);
  std::shared_ptr<Chunk> &groups = m_chunks[chunk];
  if (!groups)
    groups = std::make_shared<Chunk>();
  else if (groups.use_count() > 1)
    groups = std::make_shared<Chunk>(*groups); // shared with a copy of the counter
  return (*groups)[static_cast<std::size_t>(number) % kChunkGroups];
}

QString ListCounter::labelFor(const QTextBlock &block)
{
  const QTextList *list = block.textList();
  auto known = m_shared->levels.find(list);
  if (!list || known == m_shared->levels.end() || known->formatIndex != list->formatIndex()
      || known->objectIndex != list->objectIndex()) {
    ListLevelInfo info = listLevelInfo(list);
    const auto number = m_shared->groupNumbers.constFind(info.group);
    const int groupNumber = number != m_shared->groupNumbers.constEnd()
                                ? *number
                                : *m_shared->groupNumbers.insert(info.group, static_cast<int>(m_shared->groupNumbers.size()));
    known = m_shared->levels.insert(list, Level{list ? list->formatIndex() : -1, list ? list->objectIndex() : -1,
                                                std::move(info), groupNumber});
  }
  const ListLevelInfo &info = known->info;
  Group &group = this->group(known->group);
  const auto level = static_cast<std::size_t>(info.level);
  if (group.started[level]) {
    if (group.value[level] < std::numeric_limits<int>::max())
      ++group.value[level];
  } else {
    group.value[level] = info.startAt;
    group.started[level] = true;
  }
  group.numberFormat[level] = info.numberFormat;
  group.noRestart[level] = info.noRestart;
  for (std::size_t deeper = level + 1; deeper < group.started.size(); ++deeper)
    if (!group.noRestart[deeper])
      group.started[deeper] = false;

  if (info.bullet())
    return info.text;
  QString label;
  for (QChar c : info.text) {
    if (c.unicode() < 9) {
      const std::size_t k = c.unicode();
      const int value = group.started[k] ? group.value[k] : 1;
      // Legal numbering: the levels above in decimal, this one in its own format.
      label += formatListNumber(value, k == level ? info.numberFormat : info.legal ? 0 : group.numberFormat[k]);
    } else {
      label += c;
    }
  }
  return label;
}

double labelRoom(const QTextBlockFormat &format, const QTextCharFormat &charFormat, const QString &label, int follow)
{
  if (!format.hasProperty(model::ListFirstLineOffset) || label.isEmpty())
    return 0;
  constexpr double kDefaultTab = 48.0; // pixels: half an inch, the default tab stop
  // Measured without the fonts, which a reader without a GUI has not got: a figure or letter
  // is about half the size wide, punctuation and narrow letters a third of it.
  const double em = units::pointsToPixels(charFormat.fontPointSize() > 0 ? charFormat.fontPointSize() : 12.0);
  double width = 0;
  for (QChar c : label)
    width += em * (QStringView(u".,:;()[]iIl1 ").contains(c) ? 0.3 : 0.55);
  // The paragraph's start: its right margin when it runs right to left.
  const double left = format.layoutDirection() == Qt::RightToLeft ? format.rightMargin() : format.leftMargin();
  double labelStart = left + format.doubleProperty(model::ListFirstLineOffset);
  // A label that would start before the text's left edge (Word's \li0\fi-360) starts at it,
  // and the first line keeps the label's distance from its text; a right-to-left label stands
  // at the other side.
  const double shift = format.layoutDirection() == Qt::RightToLeft ? 0 : std::max(0.0, -labelStart);
  labelStart += shift;
  const double labelEnd = labelStart + width;
  double textStart = 0;
  switch (follow) {
  case 1: textStart = labelEnd + em * 0.25; break; // a space after the label
  case 2: textStart = labelEnd; break;             // nothing
  default: {
    // The tab after the label goes to the first stop of the paragraph after it, the left
    // indent being one (Word's \fi-792\li792\tx360 puts the text at 360), else to the
    // next default stop.
    textStart = labelEnd < left + shift - 1 ? left + shift : (std::floor(labelEnd / kDefaultTab) + 1) * kDefaultTab;
    for (const QTextOption::Tab &stop : fileTabStops(format.property(model::KeptParagraphRtf).toByteArray()))
      if (stop.position > labelEnd && stop.position < textStart)
        textStart = stop.position;
    break;
  }
  }
  return textStart - left;
}

QTextList *ListsByFormat::of(const QTextBlock &block)
{
  const auto index = static_cast<std::size_t>(std::max(0, block.blockFormatIndex()));
  if (index >= m_lists.size())
    m_lists.resize(index + 1);
  auto &entry = m_lists[index];
  if (!entry.first)
    entry = {true, block.textList()};
  return entry.second;
}

void makeRoomForLabels(QTextDocument *document)
{
  ListsByFormat lists; // no list comes or goes here
  ListCounter counter;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    const QTextList *list = lists.of(block);
    if (!list)
      continue;
    const QString label = counter.labelFor(block);
    const QTextBlockFormat format = block.blockFormat();
    // The room depends on the first character's format only for a label placed by its offset.
    double room = 0;
    if (format.hasProperty(model::ListFirstLineOffset) && !label.isEmpty()) {
      const QTextBlock::iterator first = block.begin();
      const QTextCharFormat charFormat = !first.atEnd() ? first.fragment().charFormat() : block.charFormat();
      room = labelRoom(format, charFormat, label, list->format().intProperty(model::ListLevelFollow));
    }
    if (room == format.textIndent())
      continue;
    QTextBlockFormat moved = format;
    moved.setTextIndent(room);
    showTabStops(moved, document->defaultTextOption().tabStopDistance());
    QTextCursor(block).setBlockFormat(moved);
  }
}

// --- Writing --------------------------------------------------------------------------------------

namespace {

void appendKeyword(QByteArray &out, const char *name)
{
  out += '\\';
  out += name;
}

void appendKeyword(QByteArray &out, const char *name, long long value)
{
  out += '\\';
  out += name;
  out += QByteArray::number(value);
}

void appendHex(QByteArray &out, unsigned value)
{
  static const char kDigits[] = "0123456789abcdef";
  out += "\\'";
  out += kDigits[(value >> 4) & 15];
  out += kDigits[value & 15];
}

// Written text after a keyword: a blank ends the keyword unless the text starts with a
// backslash or brace.
void appendEscaped(QByteArray &out, const QByteArray &escaped)
{
  if (escaped.isEmpty())
    return;
  if (!out.isEmpty() && escaped.at(0) != '\\' && escaped.at(0) != '{' && escaped.at(0) != '}') {
    const char last = out.at(out.size() - 1);
    if ((last >= 'a' && last <= 'z') || (last >= '0' && last <= '9') || last == '-')
      out += ' ';
  }
  out += escaped;
}

void appendText(QByteArray &out, const QString &text)
{
  appendEscaped(out, escapeRtfText(text));
}

const char *pnKeywordFor(int numberFormat)
{
  switch (numberFormat) {
  case 1: return "pnucrm";
  case 2: return "pnlcrm";
  case 3: return "pnucltr";
  case 4: return "pnlcltr";
  default: return "pndec";
  }
}

// The font a bullet's label is written in: its own, else Symbol, as Word writes its bullets,
// when Symbol has the label, else the document's font ("" then), which it reads back as.
QString labelFontName(const ListLevelInfo &info)
{
  if (!info.labelFont.isEmpty())
    return info.labelFont;
  const bool inSymbol = std::all_of(info.text.cbegin(), info.text.cend(),
                                    [](QChar c) { return symbolFontByte(SymbolFont::Symbol, c.unicode()) != 0; });
  return inSymbol ? QStringLiteral("Symbol") : QString();
}

} // namespace

ListWriter::ListWriter(const QTextDocument *document, const std::function<int(const QString &)> &fontIndex)
    : m_fontIndex(fontIndex)
{
  std::vector<const QTextList *> variantLists;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    const QTextList *list = block.textList();
    if (!list || m_lsOfList.contains(list))
      continue;
    constexpr qint64 kOwnKeys = qint64(2) << 40;
    const ListLevelInfo info = listLevelInfo(list);
    const qint64 key = info.group;
    auto it = m_groupIndex.constFind(key);
    if (it == m_groupIndex.constEnd()) {
      it = m_groupIndex.insert(key, static_cast<int>(m_groups.size()));
      m_groups.emplace_back();
      m_groups.back().key = key;
    }
    Group &group = m_groups[static_cast<std::size_t>(*it)];
    const auto level = static_cast<std::size_t>(info.level);
    const QTextBlockFormat bf = block.blockFormat();
    const int fi = units::pixelsToWholeTwips(bf.hasProperty(model::ListFirstLineOffset)
                                                 ? bf.doubleProperty(model::ListFirstLineOffset)
                                                 : bf.textIndent());
    const int li = units::pixelsToWholeTwips(bf.leftMargin());
    if (info.bullet())
      m_fontIndex(labelFontName(info)); // in the font table in the order the lists come
    if (!group.used[level]) {
      group.used[level] = true;
      group.levels[level] = info;
      group.fi[level] = fi;
      group.li[level] = li;
      m_lsOfList.insert(list, *it + 1);
      continue;
    }
    if (group.levels[level] == info) {
      m_lsOfList.insert(list, *it + 1);
      continue;
    }
    // The same group, another look of the level: a list of its own.
    m_lsOfList.insert(list, static_cast<int>(m_groups.size()) + 1);
    m_groups.emplace_back();
    Group &own = m_groups.back();
    own.key = kOwnKeys + list->objectIndex();
    own.used[level] = true;
    own.levels[level] = info;
    own.fi[level] = fi;
    own.li[level] = li;
  }
}

// The label as RTF text in its font: a symbol font's bytes where the font has them.
QByteArray ListWriter::labelRtf(const ListLevelInfo &info, const QString &label, int *font) const
{
  QByteArray out;
  *font = 0;
  if (!info.bullet())
    return escapeRtfText(label);
  const QString fontName = labelFontName(info);
  *font = m_fontIndex(fontName);
  const SymbolFont symbol = symbolFontOf(fontName);
  if (symbol == SymbolFont::None)
    return escapeRtfText(label);
  for (QChar c : label) {
    const unsigned char byte = symbolFontByte(symbol, c.unicode());
    if (byte && info.privateUse)
      out += escapeRtfText(QString(QChar(char16_t(0xF000 + byte))));
    else if (byte)
      appendHex(out, byte);
    else
      out += escapeRtfText(QString(c));
  }
  return out;
}

void ListWriter::appendLevel(QByteArray &out, ListLevelInfo info, int fi, int li, int l, bool used) const
{
  if (!used) {
    // A level no paragraph uses: a plain decimal one, so that deeper labels read well.
    info = ListLevelInfo();
    info.numberFormat = 0;
    info.text = QString(QChar(char16_t(l))) + QLatin1Char('.');
    fi = -360;
    li = 720 * (l + 1);
  }
  out += "\r\n{\\listlevel";
  appendKeyword(out, "levelnfc", info.numberFormat);
  appendKeyword(out, "leveljc", 0);
  appendKeyword(out, "levelstartat", info.startAt);
  appendKeyword(out, "levelfollow", info.follow);
  if (info.legal)
    appendKeyword(out, "levellegal", 1);
  if (info.noRestart)
    appendKeyword(out, "levelnorestart", 1);
  // Length, then the text with levels' numbers as the placeholders \'00…\'08.
  // The length counts what is written: what RTF text cannot hold is left out (controls; in a
  // bullet, numbers too), and a length byte counts 255 at most.
  QString text;
  for (const QChar c : info.text) {
    const char16_t u = c.unicode();
    if (u == 0xFFFC || (u < 0x20 && u != u'\t' && (info.bullet() || u >= 9)))
      continue;
    text.append(c);
  }
  if (text.size() > 255)
    text.truncate(QChar::isHighSurrogate(text.at(254).unicode()) ? 254 : 255);
  out += "{\\leveltext";
  int font = 0;
  const QByteArray body = info.bullet() ? labelRtf(info, text, &font) : QByteArray();
  QByteArray numbers;
  appendHex(out, static_cast<unsigned>(text.size()));
  if (info.bullet()) {
    out += body;
  } else {
    int position = 1;
    for (QChar c : text) {
      if (c.unicode() < 9) {
        appendHex(out, c.unicode());
        appendHex(numbers, static_cast<unsigned>(position));
      } else {
        out += escapeRtfText(QString(c));
      }
      ++position;
    }
  }
  out += ";}{\\levelnumbers";
  out += numbers;
  out += ";}";
  if (info.bullet())
    appendKeyword(out, "f", font);
  appendKeyword(out, "fi", fi);
  appendKeyword(out, "li", li);
  out += '}';
}

QByteArray ListWriter::listTable() const
{
  if (m_groups.empty())
    return QByteArray();
  QByteArray out;
  out += "{\\*\\listtable";
  for (std::size_t i = 0; i < m_groups.size(); ++i) {
    const Group &group = m_groups[i];
    const int levels = static_cast<int>(std::find(group.used.rbegin(), group.used.rend(), true).base() - group.used.begin());
    out += "\r\n{\\list";
    appendKeyword(out, "listtemplateid", static_cast<long long>(i + 1));
    if (levels <= 1)
      appendKeyword(out, "listsimple");
    for (int l = 0; l < std::max(levels, 1); ++l) {
      const auto level = static_cast<std::size_t>(l);
      appendLevel(out, group.levels[level], group.fi[level], group.li[level], l, group.used[level]);
    }
    appendKeyword(out, "listid", static_cast<long long>(i + 1));
    out += '}';
  }
  out += "}\r\n{\\*\\listoverridetable";
  for (std::size_t i = 0; i < m_groups.size(); ++i) {
    out += "{\\listoverride";
    appendKeyword(out, "listid", static_cast<long long>(i + 1));
    appendKeyword(out, "listoverridecount", 0);
    appendKeyword(out, "ls", static_cast<long long>(i + 1));
    out += '}';
  }
  out += "}\r\n";
  return out;
}

QByteArray ListWriter::paragraphWords(const QTextBlock &block)
{
  const QTextList *list = block.textList();
  if (!list)
    return QByteArray();
  const ListLevelInfo info = listLevelInfo(list);
  const QString label = m_counter.labelFor(block);
  int font = 0;
  const QByteArray labelBytes = labelRtf(info, label, &font);

  // What readers without lists show, then the old numbering for readers without a list table.
  QByteArray out;
  out += "{\\pntext";
  appendKeyword(out, "f", font);
  appendEscaped(out, labelBytes);
  out += "\\tab}";
  out += "{\\*\\pn";
  appendKeyword(out, info.bullet() ? "pnlvlblt" : "pnlvlbody");
  appendKeyword(out, "pnf", font);
  appendKeyword(out, "pnindent", 0);
  if (info.bullet()) {
    out += "{\\pntxtb";
    appendEscaped(out, labelBytes);
    out += '}';
  } else {
    appendKeyword(out, "pnstart", info.startAt);
    appendKeyword(out, pnKeywordFor(info.numberFormat));
    // Only this level's number: the text around the last placeholder.
    const QString text = info.text;
    qsizetype own = -1;
    for (qsizetype i = 0; i < text.size(); ++i)
      if (text.at(i).unicode() == static_cast<char16_t>(info.level))
        own = i;
    if (own >= 0) {
      qsizetype before = own;
      while (before > 0 && text.at(before - 1).unicode() >= 9)
        --before;
      if (before < own) {
        out += "{\\pntxtb";
        appendText(out, text.mid(before, own - before));
        out += '}';
      }
      qsizetype after = own + 1;
      while (after < text.size() && text.at(after).unicode() >= 9)
        ++after;
      if (after > own + 1) {
        out += "{\\pntxta";
        appendText(out, text.mid(own + 1, after - own - 1));
        out += '}';
      }
    }
  }
  out += '}';
  appendKeyword(out, "ls", m_lsOfList.value(list, 1));
  appendKeyword(out, "ilvl", info.level);
  return out;
}

} // namespace tesmo::rtf

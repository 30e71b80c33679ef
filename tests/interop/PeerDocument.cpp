#include "PeerDocument.h"

#include "rtf/DocumentModel.h"
#include "rtf/Units.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QHash>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QXmlStreamReader>

#include <cmath>

namespace interop {

int lengthToTwips(QStringView length)
{
  length = length.trimmed();
  qsizetype unitStart = length.size();
  while (unitStart > 0 && length[unitStart - 1].isLetter())
    --unitStart;
  const double value = length.first(unitStart).toDouble();
  const QStringView unit = length.sliced(unitStart);
  double twips = value * 20; // points
  if (unit == u"in")
    twips = value * 1440;
  else if (unit == u"cm")
    twips = value * 1440 / 2.54;
  else if (unit == u"mm")
    twips = value * 144 / 2.54;
  else if (unit == u"pc")
    twips = value * 240;
  else if (unit == u"px")
    twips = value * 15;
  return int(std::lround(twips));
}

namespace {

using Props = QHash<QString, QString>;

QString alignFrom(const QString &value)
{
  if (value == u"center")
    return QStringLiteral("center");
  if (value == u"end" || value == u"right")
    return QStringLiteral("right");
  if (value == u"justify")
    return QStringLiteral("justify");
  return QStringLiteral("left");
}

bool isBoldWeight(const QString &weight)
{
  return weight == u"bold" || weight.toInt() >= 600;
}

void appendText(PeerParagraph &paragraph, const PeerRun &format, const QString &text)
{
  if (text.isEmpty())
    return;
  paragraph.text += text;
  if (!paragraph.runs.isEmpty()) {
    PeerRun &last = paragraph.runs.last();
    if (last.bold == format.bold && last.italic == format.italic && last.underline == format.underline
        && last.points == format.points && last.color == format.color && last.font == format.font
        && last.complexPoints == format.complexPoints && last.complexBold == format.complexBold) {
      last.text += text;
      return;
    }
  }
  PeerRun run = format;
  run.text = text;
  paragraph.runs.append(run);
}

// --- flat ODF ---------------------------------------------------------------------------------

struct OdfStyle {
  QString parent;
  QString listStyle;
  Props text;
  Props paragraph;
};

struct OdfListLevel {
  PeerParagraph::List kind = PeerParagraph::NoList;
  QString marginLeft;
  QString textIndent;
};

class OdfReader {
public:
  PeerDocument read(const QByteArray &xml, QString *error);

private:
  void readStyleAttributes(QXmlStreamReader &x, OdfStyle &style, bool textProps);
  Props resolvedText(const QString &name, int depth = 0) const;
  Props resolvedParagraph(const QString &name, int depth = 0) const;
  PeerRun runFormat(const Props &p) const;

  QHash<QString, QString> m_fontFaces;
  QHash<QString, OdfStyle> m_styles; // paragraph and text families share the name space well enough
  Props m_defaultText;
  QHash<QString, OdfListLevel> m_lists;
};

// A style's or span's own text properties over those it inherits. The automatic colour
// (style:use-window-font-color) and a colour (fo:color) set at one level each undo the other
// inherited from below.
void mergeText(Props &p, const Props &own)
{
  const QString color = QStringLiteral("fo:color");
  const QString window = QStringLiteral("style:use-window-font-color");
  if (own.value(window) == u"true" && !own.contains(color))
    p.remove(color);
  else if (own.contains(color) && !own.contains(window))
    p.remove(window);
  for (auto t = own.constBegin(); t != own.constEnd(); ++t)
    p.insert(t.key(), t.value());
}

Props OdfReader::resolvedText(const QString &name, int depth) const
{
  const auto it = m_styles.constFind(name);
  if (it == m_styles.constEnd() || depth > 20)
    return m_defaultText;
  Props p = it->parent.isEmpty() ? m_defaultText : resolvedText(it->parent, depth + 1);
  mergeText(p, it->text);
  return p;
}

Props OdfReader::resolvedParagraph(const QString &name, int depth) const
{
  const auto it = m_styles.constFind(name);
  if (it == m_styles.constEnd() || depth > 20)
    return {};
  Props p = it->parent.isEmpty() ? Props() : resolvedParagraph(it->parent, depth + 1);
  for (auto t = it->paragraph.constBegin(); t != it->paragraph.constEnd(); ++t)
    p.insert(t.key(), t.value());
  if (!it->listStyle.isEmpty())
    p.insert(QStringLiteral("list-style"), it->listStyle);
  return p;
}

PeerRun OdfReader::runFormat(const Props &p) const
{
  PeerRun r;
  r.bold = isBoldWeight(p.value(QStringLiteral("fo:font-weight")));
  const QString style = p.value(QStringLiteral("fo:font-style"));
  r.italic = style == u"italic" || style == u"oblique";
  const QString underline = p.value(QStringLiteral("style:text-underline-style"));
  r.underline = !underline.isEmpty() && underline != u"none";
  r.points = lengthToTwips(p.value(QStringLiteral("fo:font-size"), QStringLiteral("12pt"))) / 20.0;
  r.color = p.value(QStringLiteral("fo:color")).toLower();
  if (p.value(QStringLiteral("style:use-window-font-color")) == u"true")
    r.color.clear();
  if (p.contains(QStringLiteral("style:font-size-complex"))) {
    r.complexPoints = lengthToTwips(p.value(QStringLiteral("style:font-size-complex"))) / 20.0;
    r.complexBold = isBoldWeight(p.value(QStringLiteral("style:font-weight-complex")));
    const QString complexStyle = p.value(QStringLiteral("style:font-style-complex"));
    r.complexItalic = complexStyle == u"italic" || complexStyle == u"oblique";
    const QString complexFace = p.value(QStringLiteral("style:font-name-complex"));
    r.complexFont = m_fontFaces.value(complexFace, complexFace);
  }
  const QString face = p.value(QStringLiteral("style:font-name"));
  r.font = m_fontFaces.value(face, p.value(QStringLiteral("fo:font-family"), face));
  return r;
}

void OdfReader::readStyleAttributes(QXmlStreamReader &x, OdfStyle &style, bool textProps)
{
  Props &target = textProps ? style.text : style.paragraph;
  for (const QXmlStreamAttribute &a : x.attributes())
    target.insert(a.qualifiedName().toString(), a.value().toString());
}

PeerDocument OdfReader::read(const QByteArray &xml, QString *error)
{
  PeerDocument doc;
  QXmlStreamReader x(xml);
  QString currentStyle;       // inside <style:style> or <style:default-style>
  bool inDefaultParagraph = false;
  QString currentListStyle;   // inside <text:list-style>
  QString currentLevelList;   // the list style whose level 1 is being read
  QStringList listStack;      // style of each open <text:list>
  QList<Props> spanStack;     // text properties of each open span
  PeerParagraph *paragraph = nullptr;
  int paragraphDepth = 0;
  int skipDepth = 0;          // inside a frame: its text is not the paragraph's
  int cellDepth = 0;          // inside a table cell
  QString cellText;

  while (!x.atEnd()) {
    x.readNext();
    const QString name = x.qualifiedName().toString();
    if (x.isStartElement()) {
      const auto attr = [&](const char *n) { return x.attributes().value(QLatin1String(n)).toString(); };
      if (skipDepth > 0) {
        ++skipDepth;
        continue;
      }
      if (name == u"draw:frame") {
        doc.pictureWidthsTwips.append(lengthToTwips(attr("svg:width")));
        doc.pictureHeightsTwips.append(lengthToTwips(attr("svg:height")));
        skipDepth = 1;
        if (paragraph)
          ++paragraphDepth;
        continue;
      }
      if (name == u"table:table-cell") {
        if (cellDepth++ == 0)
          cellText.clear();
      } else if (name == u"text:a") {
        doc.links.append(attr("xlink:href"));
      }
      if (name == u"style:font-face") {
        QString family = attr("svg:font-family");
        family.remove(u'\'');
        m_fontFaces.insert(attr("style:name"), family);
      } else if (name == u"style:default-style") {
        inDefaultParagraph = attr("style:family") == u"paragraph";
      } else if (name == u"style:style") {
        currentStyle = attr("style:name");
        OdfStyle &s = m_styles[currentStyle];
        s.parent = attr("style:parent-style-name");
        s.listStyle = attr("style:list-style-name");
      } else if (name == u"style:text-properties" && inDefaultParagraph) {
        for (const QXmlStreamAttribute &a : x.attributes())
          m_defaultText.insert(a.qualifiedName().toString(), a.value().toString());
      } else if (name == u"style:text-properties" && !currentStyle.isEmpty()) {
        readStyleAttributes(x, m_styles[currentStyle], true);
      } else if (name == u"style:paragraph-properties" && !currentStyle.isEmpty()) {
        readStyleAttributes(x, m_styles[currentStyle], false);
      } else if (name == u"text:list-style") {
        currentListStyle = attr("style:name");
      } else if ((name == u"text:list-level-style-bullet" || name == u"text:list-level-style-number")
                 && !currentListStyle.isEmpty() && attr("text:level") == u"1") {
        OdfListLevel &level = m_lists[currentListStyle];
        level.kind = name.endsWith(u"bullet") ? PeerParagraph::Bullet : PeerParagraph::Numbered;
        if (name.endsWith(u"number") && attr("style:num-format").isEmpty())
          level.kind = PeerParagraph::NoList; // a numbering without numbers
        currentLevelList = currentListStyle;
      } else if (name == u"style:list-level-label-alignment" && !currentLevelList.isEmpty()) {
        OdfListLevel &level = m_lists[currentLevelList];
        level.marginLeft = attr("fo:margin-left");
        level.textIndent = attr("fo:text-indent");
      } else if (name == u"text:list") {
        const QString style = attr("text:style-name");
        listStack.append(style.isEmpty() && !listStack.isEmpty() ? listStack.last() : style);
      } else if ((name == u"text:p" || name == u"text:h") && !paragraph) {
        doc.paragraphs.append(PeerParagraph());
        paragraph = &doc.paragraphs.last();
        paragraphDepth = 0;
        const QString style = attr("text:style-name");
        const Props pp = resolvedParagraph(style);
        paragraph->align = alignFrom(pp.value(QStringLiteral("fo:text-align")));
        const QString mode = pp.value(QStringLiteral("style:writing-mode"));
        paragraph->direction = mode == u"rl-tb" ? QStringLiteral("rtl") : mode == u"lr-tb" ? QStringLiteral("ltr") : QStringLiteral("page");
        QString listStyle = listStack.isEmpty() ? QString() : listStack.last();
        if (listStyle.isEmpty())
          listStyle = pp.value(QStringLiteral("list-style"));
        const OdfListLevel level = listStack.isEmpty() && listStyle.isEmpty() ? OdfListLevel() : m_lists.value(listStyle);
        paragraph->list = level.kind;
        paragraph->leftTwips = lengthToTwips(pp.value(QStringLiteral("fo:margin-left"), level.marginLeft));
        paragraph->firstTwips = lengthToTwips(pp.value(QStringLiteral("fo:text-indent"), level.textIndent));
        paragraph->rightTwips = lengthToTwips(pp.value(QStringLiteral("fo:margin-right")));
        paragraph->pageBreakBefore = pp.value(QStringLiteral("fo:break-before")) == u"page";
        spanStack = {resolvedText(style)};
      } else if (paragraph) {
        ++paragraphDepth;
        if (name == u"text:span") {
          // A span's style: an automatic one, or a named character style with its bases.
          Props p = spanStack.last();
          const QString spanStyle = attr("text:style-name");
          QStringList chain;
          for (auto it = m_styles.constFind(spanStyle); it != m_styles.constEnd() && chain.size() < 20;
               it = m_styles.constFind(it->parent))
            chain.prepend(it.key());
          for (const QString &s : chain)
            mergeText(p, m_styles.value(s).text);
          spanStack.append(p);
        } else {
          spanStack.append(spanStack.last());
          if (name == u"text:s")
            appendText(*paragraph, runFormat(spanStack.last()),
                       QString(std::max(1, attr("text:c").toInt()), u' '));
          else if (name == u"text:tab")
            appendText(*paragraph, runFormat(spanStack.last()), QStringLiteral("\t"));
          else if (name == u"text:line-break")
            appendText(*paragraph, runFormat(spanStack.last()), QString(QChar::LineSeparator));
        }
      }
    } else if (x.isEndElement()) {
      if (skipDepth > 0) {
        if (--skipDepth == 0 && paragraph)
          --paragraphDepth;
        continue;
      }
      if (name == u"table:table-cell" && --cellDepth == 0)
        doc.cells.append(cellText);
      if (name == u"style:style")
        currentStyle.clear();
      else if (name == u"style:default-style")
        inDefaultParagraph = false;
      else if (name == u"text:list-style")
        currentListStyle.clear();
      else if (name == u"text:list-level-style-bullet" || name == u"text:list-level-style-number")
        currentLevelList.clear();
      else if (name == u"text:list" && !listStack.isEmpty())
        listStack.removeLast();
      else if (paragraph) {
        if (paragraphDepth == 0) {
          if (cellDepth > 0)
            cellText += (cellText.isEmpty() ? QString() : QStringLiteral("\n")) + paragraph->text;
          paragraph = nullptr;
        } else {
          --paragraphDepth;
          spanStack.removeLast();
        }
      }
    } else if (x.isCharacters() && paragraph && skipDepth == 0) {
      appendText(*paragraph, runFormat(spanStack.last()), x.text().toString());
    }
  }
  if (x.hasError() && error)
    *error = x.errorString();
  return doc;
}

// --- AbiWord ----------------------------------------------------------------------------------

Props parseAbiProps(QStringView props)
{
  Props p;
  for (QStringView item : props.split(u';')) {
    const qsizetype colon = item.indexOf(u':');
    if (colon > 0)
      p.insert(item.first(colon).trimmed().toString(), item.sliced(colon + 1).trimmed().toString());
  }
  return p;
}

PeerRun abiRunFormat(const Props &p)
{
  PeerRun r;
  r.bold = isBoldWeight(p.value(QStringLiteral("font-weight")));
  r.italic = p.value(QStringLiteral("font-style")) == u"italic";
  r.underline = p.value(QStringLiteral("text-decoration")).contains(u"underline");
  r.points = lengthToTwips(p.value(QStringLiteral("font-size"), QStringLiteral("12pt"))) / 20.0;
  const QString color = p.value(QStringLiteral("color"));
  r.color = color.isEmpty() || color == u"transparent" ? QString() : u'#' + color.toLower();
  r.font = p.value(QStringLiteral("font-family"));
  return r;
}

} // namespace

PeerDocument readFlatOdf(const QByteArray &xml, QString *error)
{
  return OdfReader().read(xml, error);
}

PeerDocument readAbiWord(const QByteArray &xml, QString *error)
{
  PeerDocument doc;
  QHash<QString, Props> styles;
  QXmlStreamReader x(xml);
  PeerParagraph *paragraph = nullptr;
  Props paragraphProps;
  QList<Props> runStack;
  bool skipTabAfterLabel = false;
  int skipDepth = 0; // inside a field, footnote or similar whose text is not the paragraph's
  int cellDepth = 0;
  QString cellText;

  while (!x.atEnd()) {
    x.readNext();
    const QString name = x.name().toString();
    if (x.isStartElement()) {
      const auto attr = [&](const char *n) { return x.attributes().value(QLatin1String(n)).toString(); };
      if (skipDepth > 0) {
        ++skipDepth;
      } else if (name == u"s") {
        styles.insert(attr("name"), parseAbiProps(attr("props")));
      } else if (name == u"cell") {
        if (cellDepth++ == 0)
          cellText.clear();
      } else if (name == u"image") {
        const auto props = parseAbiProps(attr("props"));
        doc.pictureWidthsTwips.append(lengthToTwips(props.value(QStringLiteral("width"))));
        doc.pictureHeightsTwips.append(lengthToTwips(props.value(QStringLiteral("height"))));
        skipDepth = 1;
      } else if (name == u"a") {
        doc.links.append(x.attributes().value(QLatin1String("xlink:href")).toString());
        if (paragraph)
          runStack.append(runStack.last());
      } else if (name == u"p") {
        doc.paragraphs.append(PeerParagraph());
        paragraph = &doc.paragraphs.last();
        paragraphProps = styles.value(attr("style"));
        const Props own = parseAbiProps(attr("props"));
        for (auto it = own.constBegin(); it != own.constEnd(); ++it)
          paragraphProps.insert(it.key(), it.value());
        paragraph->align = alignFrom(paragraphProps.value(QStringLiteral("text-align")));
        paragraph->leftTwips = lengthToTwips(paragraphProps.value(QStringLiteral("margin-left")));
        paragraph->firstTwips = lengthToTwips(paragraphProps.value(QStringLiteral("text-indent")));
        paragraph->rightTwips = lengthToTwips(paragraphProps.value(QStringLiteral("margin-right")));
        const QString listStyle = paragraphProps.value(QStringLiteral("list-style"));
        if (!attr("listid").isEmpty() && attr("listid") != u"0")
          paragraph->list = listStyle.contains(u"Bullet") ? PeerParagraph::Bullet : PeerParagraph::Numbered;
        runStack = {paragraphProps};
      } else if (paragraph && name == u"c") {
        Props p = runStack.last();
        const Props own = parseAbiProps(attr("props"));
        for (auto it = own.constBegin(); it != own.constEnd(); ++it)
          p.insert(it.key(), it.value());
        runStack.append(p);
      } else if (paragraph && name == u"field") {
        if (attr("type") == u"list_label")
          skipTabAfterLabel = true;
        skipDepth = 1;
      } else if (paragraph && (name == u"foot" || name == u"endnote" || name == u"annotate")) {
        skipDepth = 1;
      } else if (paragraph && name == u"pbr" && paragraph->text.isEmpty()) {
        paragraph->pageBreakBefore = true;
        runStack.append(runStack.last());
      } else if (paragraph && name == u"br") {
        appendText(*paragraph, abiRunFormat(runStack.last()), QString(QChar::LineSeparator));
        runStack.append(runStack.last());
      } else if (paragraph) {
        runStack.append(runStack.last());
      }
    } else if (x.isEndElement()) {
      if (skipDepth > 0) {
        --skipDepth;
      } else if (name == u"cell") {
        if (--cellDepth == 0)
          doc.cells.append(cellText);
      } else if (name == u"p") {
        if (cellDepth > 0 && paragraph)
          cellText += (cellText.isEmpty() ? QString() : QStringLiteral("\n")) + paragraph->text;
        paragraph = nullptr;
      } else if (paragraph && runStack.size() > 1) {
        runStack.removeLast();
      }
    } else if (x.isCharacters() && paragraph && skipDepth == 0) {
      QString text = x.text().toString();
      if (skipTabAfterLabel && !text.isEmpty()) {
        if (text.startsWith(u'\t'))
          text.remove(0, 1);
        skipTabAfterLabel = false;
      }
      appendText(*paragraph, abiRunFormat(runStack.last()), text);
    }
  }
  if (x.hasError() && error)
    *error = x.errorString();
  return doc;
}

namespace {

void collectTables(const QTextFrame *frame, PeerDocument &doc)
{
  for (const QTextFrame *child : frame->childFrames()) {
    if (const auto *table = qobject_cast<const QTextTable *>(child)) {
      for (int r = 0; r < table->rows(); ++r)
        for (int c = 0; c < table->columns(); ++c) {
          const QTextTableCell cell = table->cellAt(r, c);
          if (cell.row() != r || cell.column() != c)
            continue;
          QStringList texts;
          for (QTextBlock b = cell.firstCursorPosition().block();
               b.isValid() && b.position() <= cell.lastPosition(); b = b.next())
            texts << b.text();
          doc.cells.append(texts.join(u'\n').remove(QChar::ObjectReplacementCharacter)); // kept groups show nothing
        }
    }
    collectTables(child, doc);
  }
}

void collectLinks(const QTextDocument &document, PeerDocument &doc)
{
  QString previous;
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      const QString href = f.isAnchor() ? f.anchorHref() : QString();
      if (!href.isEmpty() && href != previous)
        doc.links.append(href);
      previous = href;
    }
    previous.clear();
  }
}

} // namespace

PeerDocument fromTextDocument(const QTextDocument &document)
{
  namespace units = tesmo::units;
  PeerDocument doc;
  const QFont base = document.defaultFont();
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    PeerParagraph p;
    const QTextBlockFormat bf = block.blockFormat();
    const Qt::Alignment h = bf.alignment() & Qt::AlignHorizontal_Mask;
    p.align = h & Qt::AlignHCenter ? QStringLiteral("center")
        : h & Qt::AlignJustify     ? QStringLiteral("justify")
        : h & Qt::AlignRight       ? QStringLiteral("right")
                                   : QStringLiteral("left");
    p.direction = bf.layoutDirection() == Qt::RightToLeft  ? QStringLiteral("rtl")
        : bf.layoutDirection() == Qt::LeftToRight          ? QStringLiteral("ltr")
                                                           : QStringLiteral("page");
    p.leftTwips = units::pixelsToWholeTwips(bf.leftMargin());
    p.pageBreakBefore = bf.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore;
    p.rightTwips = units::pixelsToWholeTwips(bf.rightMargin());
    if (const QTextList *list = block.textList()) {
      const auto style = list->format().style();
      p.list = style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle
              || style == QTextListFormat::ListSquare ? PeerParagraph::Bullet : PeerParagraph::Numbered;
      p.firstTwips = units::pixelsToWholeTwips(bf.doubleProperty(tesmo::model::ListFirstLineOffset));
    } else {
      p.firstTwips = units::pixelsToWholeTwips(bf.textIndent());
    }
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat f = fragment.charFormat();
      if (f.isImageFormat()) {
        for (int i = 0; i < fragment.length(); ++i) {
          doc.pictureWidthsTwips.append(units::pixelsToWholeTwips(f.toImageFormat().width()));
          doc.pictureHeightsTwips.append(units::pixelsToWholeTwips(f.toImageFormat().height()));
        }
        continue;
      }
      if (f.objectType() >= QTextFormat::UserObject)
        continue;
      const QFont font = f.font().resolve(base);
      PeerRun r;
      r.bold = font.weight() >= QFont::DemiBold;
      r.italic = font.italic();
      r.underline = f.underlineStyle() != QTextCharFormat::NoUnderline
          && f.underlineStyle() != QTextCharFormat::SpellCheckUnderline;
      r.points = font.pointSizeF();
      r.color = f.foreground().style() == Qt::NoBrush ? QString() : f.foreground().color().name();
      r.font = font.family();
      QString text = fragment.text();
      text.remove(QChar::ObjectReplacementCharacter);
      appendText(p, r, text);
    }
    doc.paragraphs.append(p);
  }
  collectTables(document.rootFrame(), doc);
  collectLinks(document, doc);
  return doc;
}

QByteArray convertWithLibreOffice(const QString &soffice, const QString &workDir, const QString &path,
                                  const QString &filter, const QString &suffix)
{
  const QDir dir(workDir);
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), workDir);
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  const QString profile = QUrl::fromLocalFile(dir.filePath(QStringLiteral("lo-profile"))).toString();
  process.start(soffice, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                          QStringLiteral("--norestore"), QStringLiteral("--convert-to"), filter,
                          QStringLiteral("--outdir"), workDir, path});
  if (!process.waitForFinished(180000))
    return {};
  QFile out(dir.filePath(QFileInfo(path).completeBaseName() + u'.' + suffix));
  return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

} // namespace interop

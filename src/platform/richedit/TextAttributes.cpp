// Character and paragraph attributes of TRichEdit.

#include "richedit/TRichEdit.h"
#include "rtf/DocumentModel.h"
#include "rtf/RtfLists.h"
#include "rtf/RtfTabs.h"
#include "rtf/Units.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <algorithm>
#include <cmath>

namespace model = tesmo::model;
namespace units = tesmo::units;

namespace {

// Largest size the control accepts, in points.
constexpr int kMaxPointSize = 1638;
// Indents beyond 22 inches either way are taken as that much.
constexpr int kMaxIndent = 1584;

int clampIndent(int points)
{
  return std::clamp(points, -kMaxIndent, kMaxIndent);
}

// The format of the first selected character, or with no selection the one typing gets.
QTextCharFormat selectionFormat(const TRichEdit *edit)
{
  const QTextCursor cursor = edit->textCursor();
  if (!cursor.hasSelection())
    return cursor.charFormat();
  QTextCursor probe(edit->document());
  probe.setPosition(cursor.selectionStart() + 1);
  return probe.charFormat();
}

// What the format shows: its own properties over the document's default font.
QFont effectiveFont(const QTextCharFormat &format, const QTextDocument *doc)
{
  return format.font().resolve(doc->defaultFont());
}

QString familyOf(const QFont &font)
{
  const QStringList families = font.families();
  return families.isEmpty() ? font.family() : families.first();
}

int pointsOf(const QFont &font)
{
  if (font.pointSizeF() > 0)
    return static_cast<int>(std::lround(font.pointSizeF()));
  if (font.pixelSize() > 0)
    return static_cast<int>(std::lround(units::pixelsToPoints(font.pixelSize())));
  return 0;
}

TFontStyles stylesOf(const QFont &font)
{
  TFontStyles styles;
  if (font.weight() >= QFont::DemiBold)
    styles |= fsBold;
  if (font.italic())
    styles |= fsItalic;
  if (font.underline())
    styles |= fsUnderline;
  if (font.strikeOut())
    styles |= fsStrikeOut;
  return styles;
}

} // namespace

// --- TTextAttributes ------------------------------------------------------------------------

static void mergeIntoSelection(TRichEdit *edit, const QTextCharFormat &format)
{
  // With a selection this formats it; without one it sets what the next typed text gets.
  edit->mergeSelectionFormat(format);
}

TFontStyles TTextAttributes::Style() const
{
  const QTextDocument *doc = m_edit->document();
  if (m_default)
    return stylesOf(doc->defaultFont());
  return stylesOf(effectiveFont(selectionFormat(m_edit), doc));
}

void TTextAttributes::setStyle(TFontStyles style)
{
  if (!m_edit->allowEdit())
    return;
  if (m_default) {
    QFont font = m_edit->document()->defaultFont();
    font.setWeight(style.testFlag(fsBold) ? QFont::Bold : QFont::Normal);
    font.setItalic(style.testFlag(fsItalic));
    font.setUnderline(style.testFlag(fsUnderline));
    font.setStrikeOut(style.testFlag(fsStrikeOut));
    m_edit->document()->setDefaultFont(font);
    return;
  }
  QTextCharFormat format;
  format.setFontWeight(style.testFlag(fsBold) ? QFont::Bold : QFont::Normal);
  format.setFontItalic(style.testFlag(fsItalic));
  format.setFontUnderline(style.testFlag(fsUnderline));
  format.setFontStrikeOut(style.testFlag(fsStrikeOut));
  mergeIntoSelection(m_edit, format);
}

void TTextAttributes::setStyleMember(TFontStyle member, bool on)
{
  if (!m_edit->allowEdit())
    return;
  if (m_default) {
    TFontStyles style = Style();
    style.setFlag(member, on);
    setStyle(style);
    return;
  }
  QTextCharFormat format;
  switch (member) {
  case fsBold: format.setFontWeight(on ? QFont::Bold : QFont::Normal); break;
  case fsItalic: format.setFontItalic(on); break;
  case fsUnderline: format.setFontUnderline(on); break;
  case fsStrikeOut: format.setFontStrikeOut(on); break;
  }
  mergeIntoSelection(m_edit, format);
}

QColor TTextAttributes::Color() const
{
  const QColor text = m_edit->palette().color(QPalette::Active, QPalette::Text);
  if (m_default)
    return text;
  const QTextCharFormat format = selectionFormat(m_edit);
  const QBrush brush = format.foreground();
  return brush.style() == Qt::NoBrush ? text : brush.color();
}

void TTextAttributes::setColor(const QColor &color)
{
  if (!m_edit->allowEdit())
    return;
  if (!color.isValid())
    return;
  if (m_default) {
    // Text without a colour of its own is drawn in the palette's text colour.
    QPalette p = m_edit->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      p.setColor(group, QPalette::Text, color);
    m_edit->setPalette(p);
    return;
  }
  QTextCharFormat format;
  format.setForeground(color);
  mergeIntoSelection(m_edit, format);
}

QString TTextAttributes::Name() const
{
  const QTextDocument *doc = m_edit->document();
  if (m_default)
    return familyOf(doc->defaultFont());
  return familyOf(effectiveFont(selectionFormat(m_edit), doc));
}

void TTextAttributes::setName(const QString &name)
{
  if (!m_edit->allowEdit())
    return;
  const QString face = name.trimmed();
  if (face.isEmpty())
    return;
  if (m_default) {
    QFont font = m_edit->document()->defaultFont();
    font.setFamilies({face});
    m_edit->document()->setDefaultFont(font);
    return;
  }
  QTextCharFormat format;
  format.setFontFamilies(QStringList{face});
  mergeIntoSelection(m_edit, format);
}

int TTextAttributes::Size() const
{
  const QTextDocument *doc = m_edit->document();
  if (m_default)
    return pointsOf(doc->defaultFont());
  return pointsOf(effectiveFont(selectionFormat(m_edit), doc));
}

void TTextAttributes::setSize(int points)
{
  if (!m_edit->allowEdit())
    return;
  if (points <= 0)
    return;
  points = std::min(points, kMaxPointSize);
  if (m_default) {
    QFont font = m_edit->document()->defaultFont();
    font.setPointSize(points);
    m_edit->document()->setDefaultFont(font);
    return;
  }
  QTextCharFormat format;
  format.setFontPointSize(points);
  mergeIntoSelection(m_edit, format);
}

// --- TParaAttributes ------------------------------------------------------------------------

namespace {

struct Indents {
  int first = 0;
  int left = 0;
  int right = 0;
};

QTextBlock firstSelectedBlock(const TRichEdit *edit)
{
  return edit->document()->findBlock(edit->textCursor().selectionStart());
}

// Every paragraph the selection touches, in order.
template <typename Fn>
void forEachSelectedBlock(TRichEdit *edit, Fn fn)
{
  const QTextCursor cursor = edit->textCursor();
  QTextDocument *doc = edit->document();
  const QTextBlock last = doc->findBlock(cursor.selectionEnd());
  QTextCursor group(doc);
  group.beginEditBlock();
  for (QTextBlock block = doc->findBlock(cursor.selectionStart()); block.isValid(); block = block.next()) {
    fn(block);
    if (block == last)
      break;
  }
  group.endEditBlock();
}

Indents readIndents(const QTextBlock &block)
{
  const QTextBlockFormat format = block.blockFormat();
  const QTextList *list = block.textList();
  const double indentWidth = block.document()->indentWidth();
  const int levels = format.indent() + (list ? list->format().indent() : 0);
  const double left = format.leftMargin() + levels * indentWidth;
  double offset = format.textIndent();
  if (list && format.hasProperty(model::ListFirstLineOffset))
    offset = format.doubleProperty(model::ListFirstLineOffset);
  Indents indents;
  indents.left = units::pixelsToWholePoints(-offset);
  indents.first = units::pixelsToWholePoints(left + offset);
  indents.right = units::pixelsToWholePoints(format.rightMargin());
  return indents;
}

// The labels of the list paragraphs an edit goes through, first to last: a bullet's own text,
// a number counted from the document's first paragraph (once for all the paragraphs).
class LabelsInOrder {
public:
  QString labelOf(const QTextBlock &block)
  {
    const tesmo::rtf::ListLevelInfo info = tesmo::rtf::listLevelInfo(block.textList());
    if (info.bullet())
      return info.text;
    if (!m_next.isValid() || m_next.blockNumber() > block.blockNumber()) {
      m_counter = tesmo::rtf::ListCounter();
      m_next = block.document()->begin();
    }
    QString label;
    for (; m_next.isValid() && m_next.blockNumber() <= block.blockNumber(); m_next = m_next.next())
      if (m_next.textList())
        label = m_counter.labelFor(m_next);
    return label;
  }

private:
  tesmo::rtf::ListCounter m_counter;
  QTextBlock m_next;
};

// Plain paragraph: first line at its text indent. Paragraph in a list: the marker stands at
// the first line's indent and the text at the following lines' one, or past the marker when
// the marker reaches that far (as the tab after it takes the text to the next tab stop).
void writeIndents(const QTextBlock &block, const Indents &indents, LabelsInOrder &labels)
{
  QTextBlockFormat format = block.blockFormat();
  format.setIndent(0);
  format.setLeftMargin(units::pointsToPixels(static_cast<double>(indents.first) + indents.left));
  format.setRightMargin(units::pointsToPixels(indents.right));
  if (const QTextList *list = block.textList()) {
    format.setProperty(model::ListFirstLineOffset, units::pointsToPixels(-static_cast<double>(indents.left)));
    format.setProperty(QTextFormat::ListStyle, QTextListFormat::ListStyleUndefined); // the editor draws the marker
    const QTextCharFormat charFormat = block.begin() != block.end() ? block.begin().fragment().charFormat()
                                                                     : block.charFormat();
    format.setTextIndent(tesmo::rtf::labelRoom(format, charFormat, labels.labelOf(block),
                                               list->format().intProperty(model::ListLevelFollow)));
  } else {
    format.setTextIndent(units::pointsToPixels(-static_cast<double>(indents.left)));
    format.clearProperty(model::ListFirstLineOffset);
    format.clearProperty(QTextFormat::ListStyle);
  }
  // The stops stay where the file puts them.
  tesmo::rtf::showTabStops(format, block.document()->defaultTextOption().tabStopDistance());
  QTextCursor(block).setBlockFormat(format);
}

bool isBulletStyle(QTextListFormat::Style style)
{
  return style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle
      || style == QTextListFormat::ListSquare;
}

template <typename Change>
void changeIndents(TRichEdit *edit, Change change)
{
  LabelsInOrder labels;
  forEachSelectedBlock(edit, [&](const QTextBlock &block) {
    Indents indents = readIndents(block);
    change(indents);
    writeIndents(block, indents, labels);
  });
}

} // namespace

int TParaAttributes::Alignment() const
{
  const Qt::Alignment alignment = firstSelectedBlock(m_edit).blockFormat().alignment() & Qt::AlignHorizontal_Mask;
  if (alignment & Qt::AlignHCenter)
    return taCenter;
  if (alignment & Qt::AlignJustify)
    return taJustify;
  if (alignment & Qt::AlignRight)
    return taRightJustify;
  return taLeftJustify;
}

void TParaAttributes::setAlignment(int alignment)
{
  if (!m_edit->allowEdit())
    return;
  Qt::Alignment qt;
  switch (alignment) {
  case taLeftJustify: qt = Qt::AlignLeft; break;
  case taRightJustify: qt = Qt::AlignRight; break;
  case taCenter: qt = Qt::AlignHCenter; break;
  case taJustify: qt = Qt::AlignJustify; break;
  default: return;
  }
  forEachSelectedBlock(m_edit, [qt](const QTextBlock &block) {
    QTextBlockFormat format;
    format.setAlignment(qt);
    QTextCursor(block).mergeBlockFormat(format);
  });
}

int TParaAttributes::Numbering() const
{
  const QTextList *list = firstSelectedBlock(m_edit).textList();
  if (!list)
    return nsNone;
  const QTextListFormat::Style style = list->format().style();
  if (isBulletStyle(style) || style == QTextListFormat::ListStyleUndefined)
    return nsBullet;
  return nsNumbered;
}

void TParaAttributes::setNumbering(int numbering)
{
  if (!m_edit->allowEdit())
    return;
  if (numbering != nsNone && numbering != nsBullet && numbering != nsNumbered)
    return;
  QTextList *target = nullptr;
  LabelsInOrder labels;
  forEachSelectedBlock(m_edit, [&](const QTextBlock &block) {
    Indents indents = readIndents(block);
    QTextList *current = block.textList();
    if (numbering == nsNone) {
      if (current)
        current->remove(block);
      indents.left = 0;
    } else {
      const bool bullets = numbering == nsBullet;
      const bool fits = current && isBulletStyle(current->format().style()) == bullets;
      if (!fits) {
        if (current)
          current->remove(block);
        if (target) {
          target->add(block);
        } else {
          QTextListFormat format;
          format.setStyle(bullets ? QTextListFormat::ListDisc : QTextListFormat::ListDecimal);
          format.setIndent(0);
          target = QTextCursor(block).createList(format);
        }
      }
      if (indents.left < 10)
        indents.left = 10;
    }
    writeIndents(block, indents, labels);
  });
}

int TParaAttributes::FirstIndent() const
{
  return readIndents(firstSelectedBlock(m_edit)).first;
}

void TParaAttributes::setFirstIndent(int points)
{
  if (!m_edit->allowEdit())
    return;
  changeIndents(m_edit, [points](Indents &indents) { indents.first = clampIndent(points); });
}

int TParaAttributes::LeftIndent() const
{
  return readIndents(firstSelectedBlock(m_edit)).left;
}

void TParaAttributes::setLeftIndent(int points)
{
  if (!m_edit->allowEdit())
    return;
  changeIndents(m_edit, [points](Indents &indents) { indents.left = clampIndent(points); });
}

int TParaAttributes::RightIndent() const
{
  return readIndents(firstSelectedBlock(m_edit)).right;
}

void TParaAttributes::setRightIndent(int points)
{
  if (!m_edit->allowEdit())
    return;
  changeIndents(m_edit, [points](Indents &indents) { indents.right = clampIndent(points); });
}

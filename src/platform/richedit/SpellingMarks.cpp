#include "richedit/SpellingMarks.h"

#include "rtf/DocumentModel.h"
#include "spelling/Spelling.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextTable>
#include <QTimerEvent>

namespace tesmo::richedit {

namespace {

// The pause in typing after which the changed text is checked; a slice of idle checking.
constexpr int kPauseMs = 400;
constexpr int kIdleSliceMs = 5;
// Paragraphs checked at once when they come into view, at most (a screen holds far fewer).
constexpr int kMostVisible = 400;

QTextCharFormat markFormat()
{
  QTextCharFormat format;
  format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
  format.setUnderlineColor(QColor(0xd0, 0x10, 0x10));
  return format;
}

} // namespace

SpellingMarks::SpellingMarks(QTextEdit *editor) : QObject(editor), m_editor(editor)
{
  const auto refresh = [this] {
    if (m_enabled)
      refreshVisible();
  };
  connect(editor->verticalScrollBar(), &QScrollBar::valueChanged, this, refresh);
  connect(editor->horizontalScrollBar(), &QScrollBar::valueChanged, this, refresh);
  // The word being typed is marked once the caret leaves it.
  connect(editor, &QTextEdit::cursorPositionChanged, this, [this] {
    if (m_typingAt >= 0 && m_editor->textCursor().position() != m_typingAt) {
      m_typingAt = -1;
      if (m_enabled)
        m_pause.start(0, this);
    }
  });
  connectDocument();
}

SpellingMarks::~SpellingMarks() = default;

void SpellingMarks::connectDocument()
{
  delete m_documentContext;
  m_documentContext = new QObject(this);
  m_document = m_editor->document();
  connect(m_document, &QTextDocument::contentsChange, m_documentContext,
          [this](int from, int removed, int added) { contentsChanged(from, removed, added); });
}

void SpellingMarks::documentReplaced()
{
  m_verdicts.clear();
  m_idleBlock = 0;
  m_typingAt = -1;
  m_editor->setExtraSelections({});
  connectDocument();
  // After the first screen: its paint does not wait for the dictionary.
  if (m_enabled) {
    m_settling = true;
    m_pause.start(kPauseMs, this);
    m_idle.start(2 * kPauseMs, this);
  }
}

void SpellingMarks::setEnabled(bool enabled)
{
  if (m_enabled == enabled)
    return;
  m_enabled = enabled;
  if (!enabled) {
    m_settling = false;
    m_pause.stop();
    m_idle.stop();
    m_editor->setExtraSelections({});
    return;
  }
  refreshVisible();
  m_idle.start(kPauseMs, this);
}

void SpellingMarks::recheckAll()
{
  m_verdicts.clear();
  m_idleBlock = 0;
  if (m_enabled) {
    refreshVisible();
    m_idle.start(kPauseMs, this);
  }
}

void SpellingMarks::contentsChanged(int from, int removed, int added)
{
  if (!m_enabled)
    return;
  // One character typed at the caret: the word it ends is still being written.
  const int caret = m_editor->textCursor().position();
  m_typingAt = (removed == 0 && added == 1 && caret == from + 1 && m_editor->hasFocus()) ? caret : -1;
  m_pause.start(kPauseMs, this);
  if (m_idle.isActive())
    m_idle.start(kPauseMs, this);
  m_idleBlock = std::min(m_idleBlock, m_document->findBlock(from).blockNumber());
}

spelling::Dictionary *SpellingMarks::dictionaryFor(int languageId) const
{
  if (auto it = m_known.constFind(languageId); it != m_known.constEnd())
    return m_dictionaries.value(languageId);
  const QString tag = languageId == 0 ? spelling::localeTag() : spelling::languageTag(languageId);
  spelling::Dictionary *dictionary = spelling::Dictionaries::instance().forTag(tag);
  m_known.insert(languageId, true);
  m_dictionaries.insert(languageId, dictionary);
  return dictionary;
}

size_t SpellingMarks::keyOf(const QTextBlock &block) const
{
  size_t key = qHash(block.text());
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextCharFormat format = it.fragment().charFormat();
    key = qHashMulti(key, format.intProperty(model::Language), format.boolProperty(model::NoProof));
  }
  return qHashMulti(key, m_document->rootFrame()->frameFormat().intProperty(model::DocumentLanguage));
}

QList<std::pair<int, int>> SpellingMarks::check(const QTextBlock &block) const
{
  QList<std::pair<int, int>> unknown;
  const QString text = block.text();
  const QList<spelling::Word> words = spelling::words(text);
  if (words.isEmpty())
    return unknown;
  const int documentLanguage = m_document->rootFrame()->frameFormat().intProperty(model::DocumentLanguage);
  const int base = block.position();
  auto fragment = block.begin();
  for (const spelling::Word &word : words) {
    // The run that holds the word's first letter decides its language.
    while (!fragment.atEnd() && fragment.fragment().position() + fragment.fragment().length() <= base + word.start)
      ++fragment;
    if (fragment.atEnd())
      break;
    const QTextCharFormat format = fragment.fragment().charFormat();
    if (format.boolProperty(model::NoProof) || format.isImageFormat() || format.objectType() != 0)
      continue;
    const int language = format.hasProperty(model::Language) ? format.intProperty(model::Language) : documentLanguage;
    spelling::Dictionary *dictionary = dictionaryFor(language);
    if (!dictionary)
      continue;
    if (!dictionary->check(QStringView(text).mid(word.start, word.length)))
      unknown.append({word.start, word.length});
  }
  return unknown;
}

const SpellingMarks::Verdict &SpellingMarks::verdictFor(const QTextBlock &block)
{
  const size_t key = keyOf(block);
  Verdict &verdict = m_verdicts[block.fragmentIndex()];
  if (verdict.key != key || (verdict.key == 0 && verdict.unknown.isEmpty())) {
    verdict.key = key;
    verdict.unknown = check(block);
  }
  return verdict;
}

void SpellingMarks::refreshVisible()
{
  if (!m_enabled || !m_document || m_settling)
    return;
  // From the paragraph at the view's top down to the first one below its bottom, through the
  // layout's own answers (a hit at the bottom of the view would have Qt's layout lay out the
  // whole document).
  QAbstractTextDocumentLayout *layout = m_document->documentLayout();
  const qreal top = m_editor->verticalScrollBar()->value();
  const qreal bottom = top + m_editor->viewport()->height();
  const qreal left = m_document->rootFrame()->frameFormat().leftMargin() + 1;
  QTextBlock block = m_document->findBlock(std::max(0, layout->hitTest(QPointF(left, top), Qt::FuzzyHit)));
  QList<QTextEdit::ExtraSelection> selections;
  const QTextCharFormat format = markFormat();
  for (int n = 0; block.isValid() && n < kMostVisible; block = block.next(), ++n) {
    // (In a table the cells of a row come one after the other: a tall cell's last paragraphs
    // may be below the view while the next cell's first ones are in it.)
    if (n > 0 && layout->blockBoundingRect(block).top() > bottom && !QTextCursor(block).currentTable())
      break;
    const int base = block.position();
    for (const auto &[start, length] : verdictFor(block).unknown) {
      // The word being typed waits until the caret leaves it.
      if (m_typingAt >= 0 && base + start + length == m_typingAt)
        continue;
      QTextCursor cursor(m_document);
      cursor.setPosition(base + start);
      cursor.setPosition(base + start + length, QTextCursor::KeepAnchor);
      selections.append({cursor, format});
    }
  }
  // The same marks again repaint nothing.
  const QList<QTextEdit::ExtraSelection> shown = m_editor->extraSelections();
  bool same = shown.size() == selections.size();
  for (qsizetype i = 0; same && i < shown.size(); ++i)
    same = shown[i].cursor.anchor() == selections[i].cursor.anchor()
        && shown[i].cursor.position() == selections[i].cursor.position();
  if (!same)
    m_editor->setExtraSelections(selections);
}

QList<std::pair<int, int>> SpellingMarks::marked() const
{
  QList<std::pair<int, int>> ranges;
  for (const QTextEdit::ExtraSelection &s : m_editor->extraSelections())
    ranges.append({s.cursor.selectionStart(), s.cursor.selectionEnd() - s.cursor.selectionStart()});
  return ranges;
}

std::optional<SpellingMarks::Mistake> SpellingMarks::mistakeAt(int position)
{
  if (!m_enabled || !m_document)
    return std::nullopt;
  const QTextBlock block = m_document->findBlock(position);
  if (!block.isValid())
    return std::nullopt;
  const int base = block.position();
  for (const auto &[start, length] : verdictFor(block).unknown) {
    if (position < base + start || position > base + start + length)
      continue;
    Mistake mistake;
    mistake.start = base + start;
    mistake.length = length;
    mistake.word = block.text().mid(start, length);
    // The word's language, as the check found it.
    auto it = block.begin();
    while (!it.atEnd() && it.fragment().position() + it.fragment().length() <= mistake.start)
      ++it;
    const QTextCharFormat format = it.atEnd() ? QTextCharFormat() : it.fragment().charFormat();
    const int documentLanguage = m_document->rootFrame()->frameFormat().intProperty(model::DocumentLanguage);
    mistake.dictionary =
        dictionaryFor(format.hasProperty(model::Language) ? format.intProperty(model::Language) : documentLanguage);
    if (!mistake.dictionary)
      return std::nullopt;
    return mistake;
  }
  return std::nullopt;
}

void SpellingMarks::timerEvent(QTimerEvent *event)
{
  if (event->timerId() == m_pause.timerId()) {
    m_pause.stop();
    m_settling = false;
    refreshVisible();
    return;
  }
  if (event->timerId() != m_idle.timerId()) {
    QObject::timerEvent(event);
    return;
  }
  if (!m_enabled || !m_document) {
    m_idle.stop();
    return;
  }
  m_idle.start(0, this);
  QElapsedTimer timer;
  timer.start();
  QTextBlock block = m_document->findBlockByNumber(m_idleBlock);
  while (block.isValid() && timer.elapsed() < kIdleSliceMs) {
    verdictFor(block);
    block = block.next();
    ++m_idleBlock;
  }
  if (!block.isValid())
    m_idle.stop();
}

} // namespace tesmo::richedit

#pragma once
// Lists: what the reader gathers from \listtable, \listoverridetable and old-style \pn groups,
// the list formats it gives paragraphs, the labels every list paragraph shows (counted here, in
// document order, for the editor and the writer alike), and the writer's list table.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTextListFormat>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <QTextBlock>
class QTextDocument;
class QTextList;

namespace tesmo::rtf {

// --- Reading ----------------------------------------------------------------------------------

struct ListLevelDef {
  int numberFormat = 0; // \levelnfc
  int startAt = 1;      // \levelstartat
  int font = -1;        // \f of the level: the label's font
  int follow = 0;       // \levelfollow: 0 a tab after the label, 1 a space, 2 nothing
  bool legal = false;   // \levellegal: the levels above show in decimal
  bool noRestart = false; // \levelnorestart
  QString text;         // \leveltext: its length, then characters and placeholders 0..8
};

// One \lfolevel of a \listoverride: a new start for the level, or a whole new level.
struct ListOverrideLevelDef {
  bool startOverride = false;  // \listoverridestartat
  bool formatOverride = false; // \listoverrideformat
  int startAt = -1;            // \levelstartat in the override itself
  bool hasLevel = false;       // a \listlevel in the override
  ListLevelDef level;
};

struct ListDef {
  int id = 0;
  std::vector<ListLevelDef> levels;
};

// An old-style numbering description (\pn … ), one per distinct description in the file.
struct PnDef {
  int numberFormat = 23; // as \levelnfc: 0 decimal, 1..4 roman and letters, 23 bullet
  int startAt = 1;
  int font = -1;
  bool continued = false; // \pnlvlcont: the paragraph goes on without a label
  bool numbered = false;
  QString before;
  QString after;
  bool operator==(const PnDef &) const = default;
};

// The list descriptions of one file, and the formats paragraphs get from them.
class ListTables {
public:
  // fontName(number) gives the name of a font of the file's table, or an empty string.
  explicit ListTables(std::function<QString(int)> fontName) : m_fontName(std::move(fontName)) {}

  // The list table as it is read.
  ListDef list;
  ListLevelDef level;
  bool levelOfOverride = false; // the level being read belongs to an \lfolevel
  int overrideListId = 0;
  int overrideIndex = 0;
  ListOverrideLevelDef overrideLevel;
  std::vector<ListOverrideLevelDef> overrideLevels; // of the override being read, level by level
  void finishLevel();
  void finishList();
  void finishOverrideLevel();
  void finishOverride();

  // The index of an old-style description, the same for the same description.
  int addPn(const PnDef &pn);
  const PnDef *pn(int index) const;

  // The format of a list paragraph of \ls override at a level, or of old numbering pn.
  QTextListFormat formatFor(int override, int levelIndex) const;
  QTextListFormat formatForPn(int index) const;

private:
  QString labelText(const QString &text, int font, bool *privateUse) const;

  std::function<QString(int)> m_fontName;
  QHash<int, ListDef> m_listsById;
  QHash<int, int> m_listOfOverride; // \ls → \listid
  QHash<int, std::vector<ListOverrideLevelDef>> m_overrideLevels; // \ls → its \lfolevel groups
  mutable QHash<qint64, int> m_groupOfList; // \listid (or a lone \ls) → the group its paragraphs count in
  std::vector<PnDef> m_pnDefs;
  QHash<QString, int> m_pnIndex;
};

// Moves the first line of list paragraphs whose label does not fit in the hanging indent past
// the label, as a tab after the label does in the programs that wrote the file; the first line
// of a level followed by a space or by nothing starts just after its label.
void makeRoomForLabels(QTextDocument *document);
// The text indent that makes that room in one list paragraph (0 when its label ends before the
// left indent and a tab follows it), for the label it shows. A label that would start before
// the paragraph's left edge is shown at it, its first line moved as far.
double labelRoom(const QTextBlockFormat &format, const QTextCharFormat &charFormat, const QString &label, int follow);

// --- Labels -----------------------------------------------------------------------------------

// The level's number format, label text and start, whether the list came from a file or was
// made by the editor with a Qt style alone.
struct ListLevelInfo {
  qint64 group = 0;
  int level = 0;
  int numberFormat = 0;
  int startAt = 1;
  int follow = 0;         // 0 a tab after the label, 1 a space, 2 nothing
  bool legal = false;     // the levels above in decimal
  bool noRestart = false; // not counted again after a paragraph of a level above
  QString text;
  QString labelFont;
  bool privateUse = false; // the label's symbol characters go as U+F0xx, not as the font's bytes
  bool bullet() const { return numberFormat == 23; }
  bool operator==(const ListLevelInfo &) const = default;
};
ListLevelInfo listLevelInfo(const QTextList *list);

// A number in one of the \levelnfc formats: 3 → "3", "III", "iii", "C", "c"; 0 for none.
QString formatListNumber(int value, int numberFormat);

// The labels of list paragraphs, counted in document order: call labelFor for every list
// paragraph, first to last. Numbering goes on across paragraphs of other lists or of none; a
// paragraph of a level restarts the levels below it.
// The list of each block of a pass over a document in which no list comes or goes, looked up
// once per block format: paragraphs share a few formats, and a format names its list.
class ListsByFormat {
public:
  QTextList *of(const QTextBlock &block);

private:
  std::vector<std::pair<bool, QTextList *>> m_lists; // by block format, looked up yet and list
};

class ListCounter {
public:
  QString labelFor(const QTextBlock &block);

private:
  struct Group {
    std::array<int, 9> value{};
    std::array<bool, 9> started{};
    std::array<int, 9> numberFormat{};
    std::array<bool, 9> noRestart{};
  };
  // Each list's format read once, with the format and object it was read from, and the number
  // its group has in this count. The copies of a counter (checkpoints of a count) share these:
  // they hold no count, and copying them for each copy of the count would cost as much as the
  // count.
  struct Level {
    int formatIndex = -1;
    int objectIndex = -1;
    ListLevelInfo info;
    int group = -1;
  };
  struct Shared {
    QHash<const QTextList *, Level> levels;
    QHash<qint64, int> groupNumbers; // groups by their key, numbered in order of first use
  };
  // The groups' counts by number, in chunks each shared between the copies of the counter until
  // one of them counts in it: a copy costs a pointer per chunk, and counting on after it copies
  // only the chunks of the groups it counts in, mostly the last ones.
  static constexpr std::size_t kChunkGroups = 64;
  using Chunk = std::array<Group, kChunkGroups>;
  Group &group(int number);
  std::vector<std::shared_ptr<Chunk>> m_chunks;
  std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};


// --- Writing ----------------------------------------------------------------------------------

// The list table of a document and each list paragraph's words. Groups are numbered \ls 1, 2…
// in order of first use; each is one \list whose levels come from the paragraphs that use them.
// A list of a group whose level differs from the group's own is a \list of its own.
class ListWriter {
public:
  // fontIndex(name) registers a font of the file's table and gives its number.
  ListWriter(const QTextDocument *document, const std::function<int(const QString &)> &fontIndex);

  bool isEmpty() const { return m_groups.empty(); }
  QByteArray listTable() const;
  // {\listtext …}{\*\pn …}\lsN\ilvlL for the next list paragraph, in document order.
  QByteArray paragraphWords(const QTextBlock &block);

private:
  struct Group {
    qint64 key = 0;
    std::array<bool, 9> used{};
    std::array<ListLevelInfo, 9> levels;
    std::array<int, 9> fi{}; // twips, of the level's first paragraph
    std::array<int, 9> li{};
  };
  QByteArray labelRtf(const ListLevelInfo &info, const QString &label, int *font) const;
  void appendLevel(QByteArray &out, ListLevelInfo info, int fi, int li, int level, bool used) const;

  std::vector<Group> m_groups;
  QHash<qint64, int> m_groupIndex;
  QHash<const QTextList *, int> m_lsOfList; // the \ls each list's paragraphs name
  std::function<int(const QString &)> m_fontIndex;
  ListCounter m_counter;
};

} // namespace tesmo::rtf

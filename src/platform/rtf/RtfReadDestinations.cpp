// The reader's destinations: where each one begins, the words that mean something else
// inside one, and the body words that stand in place (RtfReaderImpl.h).
#include "rtf/RtfReaderImpl.h"

#include "rtf/DocumentModel.h"

#include <QStringList>

#include <algorithm>

namespace tesmo::rtf::detail {

namespace {

// Splits the instruction at blanks outside quotes and reads the parts as an address and its
// switches. HYPERLINK "notes.rtf" \l "part2" gives notes.rtf#part2, and with the switch alone
// #part2. Fields of other types give an empty string.
QString hyperlinkTarget(const QString &instruction)
{
  // HYPERLINK "url" [\l "bookmark"] [\o "tip"] [\t "frame"]
  QStringList parts;
  QString current;
  bool quoted = false;
  // Sets an empty quoted part apart from a mere run of blanks, so that "" still counts as the
  // argument of a switch.
  bool any = false;
  for (QChar c : instruction) {
    // Quotes are dropped and only toggle the state. After one without a partner, the rest of the
    // instruction is a single part.
    if (c == u'"') {
      quoted = !quoted;
      any = true;
      continue;
    }
    if (!quoted && c.isSpace()) {
      if (any)
        parts.append(current);
      current.clear();
      any = false;
      continue;
    }
    current.append(c);
    any = true;
  }
  if (any)
    parts.append(current);
  if (parts.isEmpty() || parts.first().compare(QLatin1String("HYPERLINK"), Qt::CaseInsensitive) != 0)
    return QString();
  QString url;
  QString fragment;
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QString &part = parts.at(i);
    // A switch is a backslash and exactly one character, so a longer part that starts with a
    // backslash can still be the address. For o, t and m the next part is stepped over, or it
    // could be taken for the address.
    if (part.size() == 2 && part.at(0) == u'\\') {
      const QChar option = part.at(1).toLower();
      if (option == u'l' && i + 1 < parts.size())
        fragment = parts.at(++i);
      else if ((option == u'o' || option == u't' || option == u'm') && i + 1 < parts.size())
        ++i;
      continue;
    }
    if (url.isEmpty())
      url = part;
  }
  if (!fragment.isEmpty())
    url += QLatin1Char('#') + fragment;
  return url;
}

} // namespace

// Words whose meaning depends on the destination they stand in; false for those that mean
// what they mean in the body.
bool Reader::destinationWord(GroupState &state, const WordCall &call)
{
  const ControlWordInfo &info = call.info;
  const std::int32_t value = call.value;
  // True means the word is used up here. The colour and list destinations also claim the words
  // they do not know, so a formatting word inside them changes no text state; the font table, Pn
  // and Object let unknown ones through.
  switch (state.dest) {
  case Dest::FontTable:
    switch (info.id) {
    case Word::Font:
      // The next font number ends an entry still open. One without any name is dropped, and a
      // number below 0 means that no entry is open.
      if (m_fontNumber >= 0 && (!m_fontName.text.isEmpty() || !m_fontName.bytes.isEmpty()))
        commitFont();
      m_fontNumber = value;
      // -1 stands for no charset given, because 0 is a charset of its own.
      m_fontCharset = -1;
      m_fontCodepage = 0;
      m_fontName.clear();
      return true;
    case Word::FontCharset: m_fontCharset = value; return true;
    case Word::FontCodepage: m_fontCodepage = value; return true;
    default: break;
    }
    break;
  case Dest::ColorTable:
    switch (info.id) {
    // The flag records that the entry named a component, which a red of 0 alone would not show.
    case Word::Red: m_red = std::clamp(value, 0, 255); m_colorGiven = true; return true;
    case Word::Green: m_green = std::clamp(value, 0, 255); m_colorGiven = true; return true;
    case Word::Blue: m_blue = std::clamp(value, 0, 255); m_colorGiven = true; return true;
    default: return true;
    }
  // Both groups share this switch: the id goes to the list and the other words to the level,
  // whichever of the two they stand in.
  case Dest::List:
  case Dest::ListLevel:
    switch (info.id) {
    case Word::ListId: m_lists.list.id = value; return true;
    case Word::LevelNumberFormat: m_lists.level.numberFormat = value; return true;
    case Word::LevelStartAt: m_lists.level.startAt = std::clamp(value, 0, 32767); return true;
    // The font of the level's marker; the text's own font does not change.
    case Word::Font: m_lists.level.font = value; return true;
    case Word::LevelFollow: m_lists.level.follow = std::clamp(value, 0, 2); return true;
    case Word::LevelLegal: m_lists.level.legal = value != 0; return true;
    case Word::LevelNoRestart: m_lists.level.noRestart = value != 0; return true;
    default: return true;
    }
  case Dest::ListOverrideLevel:
    switch (info.id) {
    case Word::ListOverrideStartAt: m_lists.overrideLevel.startOverride = true; return true;
    case Word::ListOverrideFormat: m_lists.overrideLevel.formatOverride = true; return true;
    // Inside an override the start value goes to the override's own record and leaves
    // m_lists.level alone.
    case Word::LevelStartAt: m_lists.overrideLevel.startAt = std::clamp(value, 0, 32767); return true;
    default: return true;
    }
  case Dest::ListOverride:
    switch (info.id) {
    case Word::ListId: m_lists.overrideListId = value; return true;
    case Word::ListOverrideIndex: m_lists.overrideIndex = value; return true;
    default: return true;
    }
  case Dest::Pn:
    switch (info.id) {
    // The number formats are coded as for LevelNumberFormat, where 23 is a bullet.
    case Word::PnLevelBullet: m_pn.numberFormat = 23; m_pn.numbered = false; return true;
    case Word::PnLevelBody:
    case Word::PnLevel:
      // A format chosen earlier has to survive this word: PnUpperRoman followed by PnLevelBody
      // stays at 1, while after a bullet it becomes 0, plain decimal.
      if (!m_pn.numbered)
        m_pn.numberFormat = 0;
      m_pn.numbered = true;
      return true;
    case Word::PnDecimal: m_pn.numberFormat = 0; m_pn.numbered = true; return true;
    case Word::PnUpperLetter: m_pn.numberFormat = 3; m_pn.numbered = true; return true;
    case Word::PnLowerLetter: m_pn.numberFormat = 4; m_pn.numbered = true; return true;
    case Word::PnUpperRoman: m_pn.numberFormat = 1; m_pn.numbered = true; return true;
    case Word::PnLowerRoman: m_pn.numberFormat = 2; m_pn.numbered = true; return true;
    case Word::PnLevelCont: m_pn.continued = true; return true;
    case Word::PnStart: m_pn.startAt = std::clamp(value, 0, 32767); return true;
    case Word::PnFont: m_pn.font = value; return true;
    default: break; // \pnf, \pnindent… change nothing we show
    }
    break;
  case Dest::Object:
    switch (info.id) {
    case Word::ObjW: m_object.width = value; return true;
    case Word::ObjH: m_object.height = value; return true;
    default: break;
    }
    break;
  case Dest::NestTableProps:
    // The definitions of a row of a table inside a cell, and its end; nothing else.
    if (info.id == Word::NestRow)
      endNestedRow();
    // Only NestRow does anything, but the others are claimed too, so that they do not act on the
    // cells and rows of the table around.
    return info.id == Word::NestRow || info.id == Word::Cell || info.id == Word::Row || info.id == Word::NestCell ||
           info.id == Word::InTable || info.id == Word::NestLevel;
  default:
    break;
  }
  return false;
}

void Reader::beginDestination(const ControlWordInfo &info)
{
  GroupState &state = top();
  const bool hadDestination = state.ownDestination;
  state.ownDestination = true;
  if (hadDestination)
    state.read = true; // a second destination word: not the group's, which is read already
  // The document's tables are read in its text only: inside a group kept whole (an object, a
  // destination skipped) they would change the document when read, not when written back.
  const bool documentTable = info.id == Word::FontTable || info.id == Word::ColorTable ||
      info.id == Word::DefaultCharFormat || info.id == Word::ListTable || info.id == Word::ListOverrideTable;
  // The object has to be tested separately, because its result is read with Dest::Body.
  if (documentTable && (state.dest != Dest::Body || m_object.active)) {
    state.dest = Dest::Skip;
    return;
  }
  switch (info.id) {
  // With -1 the first font number of the table finds no open entry to commit.
  case Word::FontTable: state.dest = Dest::FontTable; m_fontNumber = -1; break;
  case Word::ColorTable:
    state.dest = Dest::ColorTable;
    m_colors.clear();
    forgetFormats(); // a table given again names other colours
    m_colorGiven = false;
    m_red = m_green = m_blue = 0;
    break;
  case Word::DefaultCharFormat: state.dest = Dest::DefaultCharFormat; break;
  case Word::ListTable: state.dest = Dest::ListTable; break;
  case Word::List:
    // Counts only directly inside the list table. The fresh ListDef keeps values of the list
    // before from carrying over.
    if (state.dest == Dest::ListTable) {
      state.dest = Dest::List;
      m_lists.list = ListDef();
    } else {
      state.dest = Dest::Skip;
    }
    break;
  case Word::ListLevel:
    if (state.dest == Dest::List || state.dest == Dest::ListOverrideLevel) {
      // Must be noted before dest is overwritten below, since it is what tells a list's own level
      // from one that replaces it.
      m_lists.levelOfOverride = state.dest == Dest::ListOverrideLevel;
      state.dest = Dest::ListLevel;
      m_lists.level = ListLevelDef();
    } else {
      state.dest = Dest::Skip;
    }
    break;
  case Word::LevelText:
    if (state.dest == Dest::ListLevel) {
      state.dest = Dest::LevelText;
      m_levelText.clear();
    } else {
      state.dest = Dest::Skip;
    }
    break;
  case Word::ListOverrideTable: state.dest = Dest::ListOverrideTable; break;
  case Word::ListOverride:
    if (state.dest == Dest::ListOverrideTable) {
      state.dest = Dest::ListOverride;
      // Cleared for each override, or one that lacks an id or index would take over those of the
      // last.
      m_lists.overrideIndex = 0;
      m_lists.overrideListId = 0;
      m_lists.overrideLevels.clear();
    } else {
      state.dest = Dest::Skip;
    }
    break;
  case Word::ListOverrideLevel:
    if (state.dest == Dest::ListOverride) {
      state.dest = Dest::ListOverrideLevel;
      m_lists.overrideLevel = ListOverrideLevelDef();
    } else {
      state.dest = Dest::Skip;
    }
    break;
  // Both hold the paragraph's marker spelled out as text. It is collected apart so that it does
  // not appear as part of the paragraph.
  case Word::ListText:
  case Word::PnText:
    if (state.dest == Dest::Body) {
      state.dest = Dest::MarkerText;
      m_markerText.clear();
    } else {
      state.dest = Dest::Skip;
    }
    break;
  case Word::Pn:
    if (state.dest == Dest::Body) {
      state.dest = Dest::Pn;
      m_pn = PnDef();
    } else {
      state.dest = Dest::Skip;
    }
    break;
  // The texts before and after share one buffer, so each has to be taken over before the next
  // begins.
  case Word::PnTextBefore:
  case Word::PnTextAfter:
    if (state.dest == Dest::Pn) {
      state.dest = info.id == Word::PnTextBefore ? Dest::PnTextBefore : Dest::PnTextAfter;
      m_pnText.clear();
    } else {
      state.dest = Dest::Skip;
    }
    break;
  // The group holds the same text twice, first for readers without Unicode and then inside Ud.
  // Saving the destination around lets Ud go back to it, while the first form stays in Dest::Upr
  // and is not read as body text.
  case Word::Upr:
    state.uprOuter = state.dest;
    state.dest = Dest::Upr;
    break;
  case Word::Ud:
    state.dest = state.dest == Dest::Upr ? state.uprOuter : state.dest;
    break;
  case Word::Field:
    // The limit bounds memory for a file full of fields and keeps the index well inside an int.
    if (state.dest == Dest::Body && m_fields.size() < 1000000) {
      state.dest = Dest::Field;
      // Taken before the new entry is added, so the old size is its index. An index stays good
      // while m_fields grows.
      state.currentField = static_cast<int>(m_fields.size());
      m_fields.emplace_back();
    } else {
      state.dest = Dest::Skip;
    }
    break;
  case Word::FieldInstruction: {
    // The instruction belongs to the field of the enclosing \field group.
    int field = -1;
    // The group around is the second from the top of the stack. Only a direct child of the field
    // group counts; deeper ones are skipped.
    if (m_stack.size() >= 2 && m_stack[m_stack.size() - 2].dest == Dest::Field)
      field = m_stack[m_stack.size() - 2].currentField;
    if (field >= 0) {
      state.dest = Dest::FieldInstruction;
      state.currentField = field;
      m_fieldText.clear();
    } else {
      state.dest = Dest::Skip;
    }
    break;
  }
  // The result is read as ordinary body text that carries the field's index. Its target is worked
  // out here, once, so the instruction must have been read by now; for a field that is no
  // hyperlink it is empty.
  case Word::FieldResult: {
    int field = -1;
    if (m_stack.size() >= 2 && m_stack[m_stack.size() - 2].dest == Dest::Field)
      field = m_stack[m_stack.size() - 2].currentField;
    if (field >= 0) {
      state.dest = Dest::Body;
      state.chr.field = field;
      FieldDef &def = m_fields[static_cast<std::size_t>(field)];
      def.href = hyperlinkTarget(QString::fromUtf8(def.instruction).trimmed());
    } else {
      state.dest = Dest::Skip;
    }
    break;
  }
  case Word::Pict:
    // A single reader serves all pictures, so begin() has to clear it each time.
    if (state.dest == Dest::Body || state.dest == Dest::ShapeResult) {
      state.dest = Dest::Pict;
      m_pict.begin();
    } else {
      state.dest = Dest::Skip;
    }
    break;
  case Word::ShpPict:
    // shownAtOpen is the count of shown text when the group opened; if m_shown has moved on since,
    // the group already has text in the document.
    if (state.dest == Dest::Body && !m_object.active && state.shownAtOpen != m_shown) {
      skipGroup(state); // after text of its group: as \shp
      break;
    }
    state.dest = state.dest == Dest::Body || state.dest == Dest::ShapeResult ? state.dest : Dest::Skip;
    if (state.dest == Dest::Body && !m_object.active)
      keepPictureGroups(state.groupStart, true);
    break;
  case Word::Shape:
    // After text of its group the word makes the rest a destination skipped, not a shape: the
    // group kept would hold the text shown too (as for \object).
    if (state.dest == Dest::Body && !m_object.active && state.shownAtOpen != m_shown) {
      skipGroup(state);
      break;
    }
    state.dest = state.dest == Dest::Body && !m_object.active ? Dest::Shape : Dest::Skip;
    // Remembers how many pictures there were, so that those the shape adds can be told from
    // earlier ones.
    if (state.dest == Dest::Shape)
      m_shapePictures = m_pictureCount;
    break;
  case Word::ShapeResult:
    state.dest = state.dest == Dest::Shape ? Dest::ShapeResult : Dest::Skip;
    break;
  case Word::NonShpPict:
    // The older picture Word writes beside the same \shppict.
    state.dest = m_afterShapePicture || state.dest != Dest::Body ? Dest::Skip : Dest::Body;
    if (state.dest == Dest::Body && !m_object.active)
      keepPictureGroups(state.groupStart, false);
    break;
  case Word::Object:
    // An object inside another is skipped, so the single m_object describes one at a time. The
    // stack depth noted below marks the group it belongs to.
    if (state.dest == Dest::Body && !m_object.active && state.shownAtOpen == m_shown) {
      state.dest = Dest::Object;
      m_object = ObjectState();
      m_object.active = true;
      m_object.depth = m_stack.size();
    } else {
      state.dest = Dest::Skip;
    }
    break;
  case Word::ObjClass:
    if (state.dest == Dest::Object) {
      state.dest = Dest::ObjClass;
      m_object.className.clear();
    } else {
      state.dest = Dest::Skip;
    }
    break;
  case Word::ObjResult:
    if (state.dest == Dest::Object && m_object.active) {
      state.dest = Dest::Body;
      state.chr.objectResult = 1;
      // Waiting text has to go into the document before the position is taken, or text from before
      // the object would count as part of its result.
      flushRun();
      beginContent();
      m_object.inResult = true;
      m_object.resultPosition = m_builder.position();
    } else {
      state.dest = Dest::Skip;
    }
    break;
  case Word::NestTableProps:
    state.dest = state.dest == Dest::Body ? Dest::NestTableProps : Dest::Skip;
    break;
  // A destination without a case of its own is skipped, so its contents do not turn up as text.
  default:
    state.dest = Dest::Skip;
    break;
  }
}

// Words of the body that stand in place: characters kept verbatim, footnote marks.
bool Reader::anchoredWord(GroupState &state, const WordCall &call)
{
  const ControlWordInfo &info = call.info;
  const RtfToken &token = call.token;
  CharState &chr = state.chr;
  switch (info.id) {
  case Word::KeptCharacter:
    if (state.dest == Dest::Body && !m_object.active) {
      // Collecting ends and waiting text is written out first, so that the character stands after
      // everything read before it.
      m_kept.endCollecting();
      flushRun();
      // The first character of a series sets the formatting for all of it; those that follow only
      // join.
      if (!m_kept.hasAnchored()) {
        m_keptChr = chr;
        m_keptBare = false;
      }
      m_kept.keptCharacter(rawToken(token));
    }
    break;
  case Word::FootnoteMark:
    if (state.dest == Dest::Body) {
      // Shown as the number the footnote has in the file; written back as \chftn.
      flushKept();
      flushRun();
      beginContent();
      QTextCharFormat format = charFormat(state.chr);
      // The property is what tells this number from digits typed in the text.
      format.setProperty(model::FootnoteMark, true);
      // The mark counts as shown text, so a shape or object word later in the same group is
      // treated as coming after text.
      ++m_shown;
      // Increased before use, so each mark met in the body gets the next number.
      m_builder.insertText(QString::number(++m_footnotes), format);
    }
    break;
  default:
    return false;
  }
  return true;
}

} // namespace tesmo::rtf::detail

/*
 * Picks the words worth checking out of a text and looks them up in Enchant dictionaries.
 * Dictionaries holds the one broker and a cache of dictionaries by language tag, which forTag
 * fills at the first request for a tag. Each Dictionary hands its words to the library as UTF-8,
 * and has to be freed while its broker still exists.
 */
#include "spelling/Spelling.h"

#include <QLocale>

#include <enchant.h>

namespace tesmo::spelling {

QString languageTag(int languageId)
{
  static const QHash<int, QString> tags{
      {1036, QStringLiteral("fr_FR")}, {2060, QStringLiteral("fr_BE")}, {3084, QStringLiteral("fr_CA")},
      {4108, QStringLiteral("fr_CH")}, {5132, QStringLiteral("fr_LU")}, {6156, QStringLiteral("fr_MC")},
      {1033, QStringLiteral("en_US")}, {2057, QStringLiteral("en_GB")}, {3081, QStringLiteral("en_AU")},
      {4105, QStringLiteral("en_CA")}, {1031, QStringLiteral("de_DE")}, {2055, QStringLiteral("de_CH")},
      {3079, QStringLiteral("de_AT")}, {1034, QStringLiteral("es_ES")}, {3082, QStringLiteral("es_ES")},
      {1040, QStringLiteral("it_IT")}, {1043, QStringLiteral("nl_NL")}, {2067, QStringLiteral("nl_BE")},
      {2070, QStringLiteral("pt_PT")}, {1046, QStringLiteral("pt_BR")}, {1045, QStringLiteral("pl_PL")},
  };
  // An id outside the table gives an empty tag, for which forTag returns null.
  return tags.value(languageId);
}

QString localeTag()
{
  return QLocale().name(); // "fr_FR"; "C" when the locale names no language
}

namespace {

bool isLetter(QChar c)
{
  return c.isLetter() || c.isMark();
}

bool isJoiner(QChar c)
{
  return c == u'\'' || c == u'\u2019' || c == u'-';
}

} // namespace

// Returns the start and length of each word within text. In "l'arbre 2e" it finds {0, 7} alone,
// since "2e" holds a digit.
QList<Word> words(QStringView text)
{
  QList<Word> found;
  const int n = int(text.size());
  int i = 0;
  while (i < n) {
    if (!isLetter(text[i]) && !text[i].isDigit()) {
      ++i;
      continue;
    }
    const int start = i;
    bool digits = false;
    while (i < n) {
      const QChar c = text[i];
      if (isLetter(c)) {
        ++i;
      } else if (c.isDigit() || c == u'_') {
        digits = true;
        ++i;
      } else if (isJoiner(c) && i + 1 < n && isLetter(text[i + 1]) && i > start) {
        // A joiner counts only between a character of the word and a letter: "aujourd'hui" is one
        // word, while a closing quote or a trailing hyphen stays outside.
        ++i;
      } else {
        break;
      }
    }
    // A word that goes on into a dotted name or a path (www.exemple.fr, a/b) is not prose.
    const bool glued = i < n && (text[i] == u'@' || text[i] == u'/' || text[i] == u'\\'
                                 || (text[i] == u'.' && i + 1 < n && isLetter(text[i + 1])));
    if (glued) {
      while (i < n && !text[i].isSpace())
        ++i;
      continue;
    }
    // Single letters are left out too.
    if (!digits && i - start > 1)
      found.append({start, i - start});
  }
  return found;
}

Dictionary::Dictionary(void *broker, void *dict, QString tag) : m_broker(broker), m_dict(dict), m_tag(std::move(tag))
{
}

Dictionary::~Dictionary()
{
  enchant_broker_free_dict(static_cast<EnchantBroker *>(m_broker), static_cast<EnchantDict *>(m_dict));
}

bool Dictionary::check(QStringView word) const
{
  const QByteArray utf8 = word.toUtf8();
  // 0: known; negative: an error of the library, which marks nothing.
  return enchant_dict_check(static_cast<EnchantDict *>(m_dict), utf8.constData(), utf8.size()) <= 0;
}

QStringList Dictionary::suggestions(QStringView word, int most) const
{
  const QByteArray utf8 = word.toUtf8();
  size_t count = 0;
  char **list = enchant_dict_suggest(static_cast<EnchantDict *>(m_dict), utf8.constData(), utf8.size(), &count);
  QStringList result;
  // Repeats are dropped without counting towards most, and the library's order is kept.
  for (size_t i = 0; list && i < count && result.size() < most; ++i) {
    const QString s = QString::fromUtf8(list[i]);
    if (!result.contains(s))
      result.append(s);
  }
  if (list)
    enchant_dict_free_string_list(static_cast<EnchantDict *>(m_dict), list);
  return result;
}

void Dictionary::ignoreAll(QStringView word)
{
  const QByteArray utf8 = word.toUtf8();
  // The word is accepted for this session only, whereas addToPersonal puts it in the user's
  // lasting word list.
  enchant_dict_add_to_session(static_cast<EnchantDict *>(m_dict), utf8.constData(), utf8.size());
}

void Dictionary::addToPersonal(QStringView word)
{
  const QByteArray utf8 = word.toUtf8();
  enchant_dict_add(static_cast<EnchantDict *>(m_dict), utf8.constData(), utf8.size());
}

Dictionaries &Dictionaries::instance()
{
  static Dictionaries dictionaries;
  return dictionaries;
}

Dictionaries::Dictionaries() : m_broker(enchant_broker_init()) {}

Dictionaries::~Dictionaries()
{
  m_dictionaries.clear(); // before the broker that made them
  if (m_broker)
    enchant_broker_free(static_cast<EnchantBroker *>(m_broker));
}

// The pointer returned still belongs to the cache, so the caller must not delete it.
Dictionary *Dictionaries::forTag(const QString &tag)
{
  if (!m_broker || tag.isEmpty())
    return nullptr;
  if (const auto it = m_dictionaries.constFind(tag); it != m_dictionaries.constEnd())
    return it->get();
  auto *broker = static_cast<EnchantBroker *>(m_broker);
  std::shared_ptr<Dictionary> dictionary;
  const QString language = tag.section(u'_', 0, 0);
  // For "fr_CA" the exact tag is tried first, then plain "fr".
  for (const QString &candidate : {tag, language}) {
    if (candidate.isEmpty() || candidate == QLatin1String("C"))
      continue;
    const QByteArray name = candidate.toUtf8();
    if (enchant_broker_dict_exists(broker, name.constData()) != 1)
      continue;
    if (EnchantDict *dict = enchant_broker_request_dict(broker, name.constData())) {
      dictionary.reset(new Dictionary(broker, dict, candidate));
      break;
    }
  }
  // A failed search is stored as well, as a null pointer, so a language without a dictionary is
  // not searched for again at each call.
  m_dictionaries.insert(tag, dictionary);
  return dictionary.get();
}

} // namespace tesmo::spelling

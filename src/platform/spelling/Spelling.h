#pragma once
// Spelling through the desktop's library, Enchant 2: the dictionaries installed for it
// (Hunspell's French, English…) and the user's personal word list that Enchant shares with the
// other programs of the desktop (GNOME's, AbiWord). One user-interface thread; no dictionary for
// a language is no error: nothing is then checked in it.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace tesmo::spelling {

// The language tag ("fr_FR") of a Windows language id as RTF's \lang carries it (1036, 3084…);
// empty for one we have no tag for, and for "no language" (1024).
QString languageTag(int languageId);

// The language tag of the user's locale ("fr_FR").
QString localeTag();

// The words of a text worth checking: runs of letters, with the apostrophes and hyphens between
// letters ("l'exercice", "peut-être"); not one-letter words, nor words with digits.
struct Word {
  int start = 0;
  int length = 0;
  int end() const { return start + length; }
};
QList<Word> words(QStringView text);

class Dictionary {
public:
  ~Dictionary();
  Dictionary(const Dictionary &) = delete;
  Dictionary &operator=(const Dictionary &) = delete;

  QString tag() const { return m_tag; }
  bool check(QStringView word) const;
  // The dictionary's best corrections, the best first.
  QStringList suggestions(QStringView word, int most = 5) const;
  // Accepted from now on in this program's run ("Ignorer tout").
  void ignoreAll(QStringView word);
  // Added to the user's personal word list, for every program that uses it.
  void addToPersonal(QStringView word);

private:
  friend class Dictionaries;
  Dictionary(void *broker, void *dict, QString tag);
  void *m_broker;
  void *m_dict;
  QString m_tag;
};

// The program's dictionaries, opened when first asked for and kept.
class Dictionaries {
public:
  static Dictionaries &instance();
  ~Dictionaries();

  // The dictionary of a language tag, or of its language alone ("fr" for "fr_LU") when there is
  // none for the region; none when neither is installed.
  Dictionary *forTag(const QString &tag);
  // Changes made through one dictionary (ignored words) are seen by the others of its tag only.

private:
  Dictionaries();
  void *m_broker;
  QHash<QString, std::shared_ptr<Dictionary>> m_dictionaries; // null: none installed
};

} // namespace tesmo::spelling

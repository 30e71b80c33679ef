#include "com/Com.h"

#include <QHash>

namespace tesmo::com {

QString systemMessage(HRESULT code)
{
  // The texts users meet for the codes this layer answers.
  static const QHash<quint32, QString> texts = {
      {0x80004001u, QStringLiteral("Non implémenté")},
      {0x80004002u, QStringLiteral("Interface non prise en charge")},
      {0x80004003u, QStringLiteral("Pointeur non valide")},
      {0x80004004u, QStringLiteral("Opération abandonnée")},
      {0x80004005u, QStringLiteral("Erreur non spécifiée")},
      {0x8000FFFFu, QStringLiteral("Défaillance irrémédiable")},
      {0x80070005u, QStringLiteral("Accès refusé.")},
      {0x80070006u, QStringLiteral("Descripteur non valide.")},
      {0x8007000Eu, QStringLiteral("Mémoire insuffisante pour terminer cette opération.")},
      {0x80070057u, QStringLiteral("Paramètre incorrect.")},
      {0x800700DEu, QStringLiteral("Ce n'est pas un fichier ordinaire (tube nommé, périphérique ou socket).")},
      {0x80030001u, QStringLiteral("Impossible d'exécuter la fonction demandée.")},
      {0x80030002u, QStringLiteral("Impossible de trouver le fichier.")},
      {0x80030003u, QStringLiteral("Impossible de trouver le chemin d'accès.")},
      {0x80030005u, QStringLiteral("Accès refusé.")},
      {0x80030008u, QStringLiteral("Mémoire insuffisante pour terminer cette opération.")},
      {0x80030009u, QStringLiteral("Pointeur non valide.")},
      {0x80030012u, QStringLiteral("Il n'y a plus d'entrées à renvoyer.")},
      {0x8003001Du, QStringLiteral("Erreur d'écriture sur le support.")},
      {0x8003001Eu, QStringLiteral("Erreur de lecture sur le support.")},
      {0x80030050u, QStringLiteral("Le fichier existe déjà.")},
      {0x80030057u, QStringLiteral("Paramètre incorrect.")},
      {0x80030070u, QStringLiteral("Espace disque insuffisant pour terminer l'opération.")},
      {0x800300FBu, QStringLiteral("Le fichier n'est pas un fichier composé valide.")},
      {0x800300FCu, QStringLiteral("Le nom n'est pas valide.")},
      {0x800300FFu, QStringLiteral("Indicateur non valide.")},
      {0x80030109u, QStringLiteral("Le fichier composé est endommagé.")},
      {0x80040005u, QStringLiteral("Objet non exécuté")},
      {0x80040007u, QStringLiteral("Objet non initialisé")},
      {0x8004000Au, QStringLiteral("Impossible de se connecter à la source de la liaison")},
      {0x80040012u, QStringLiteral("L'objet n'a pas de stockage")},
      {0x80040064u, QStringLiteral("Structure FORMATETC non valide")},
      {0x80040069u, QStringLiteral("Valeur tymed non valide")},
      {0x8004006Bu, QStringLiteral("Aspect non valide")},
      {0x80040154u, QStringLiteral("Classe non enregistrée")},
      {0x800401E4u, QStringLiteral("Syntaxe non valide")},
      {0x800401E6u, QStringLiteral("Extension incorrecte pour ce fichier")},
      {0x800401EAu, QStringLiteral("Impossible d'ouvrir le fichier")},
  };
  return texts.value(static_cast<quint32>(code));
}

} // namespace tesmo::com

namespace {

QString oleErrorText(HRESULT code)
{
  const QString text = tesmo::com::systemMessage(code);
  if (!text.isEmpty())
    return text;
  // Eight hexadecimal digits, upper-case as the platform's formatting writes them.
  return QStringLiteral("Erreur OLE %1")
      .arg(QString::number(static_cast<quint32>(code), 16).rightJustified(8, QLatin1Char('0')).toUpper());
}

} // namespace

EOleSysError::EOleSysError(HRESULT code) : tesmo::Error(oleErrorText(code)), m_code(code) {}

HRESULT OleCheck(HRESULT code)
{
  if (FAILED(code))
    throw EOleSysError(code);
  return code;
}

EAssertionFailed::EAssertionFailed(const QString &message, const QString &module, int line)
    : tesmo::Error(QStringLiteral("%1 (%2, ligne %3)").arg(message, module).arg(line))
{
}

EOutOfMemory::EOutOfMemory() : tesmo::Error(QStringLiteral("Mémoire insuffisante")) {}

#pragma once
// The one error type the platform layer raises. Its message is shown to the user as it
// stands (after "Message d'erreur : " or in the default error dialog), so it is French.

#include <QString>
#include <exception>

namespace tesmo {

class Error : public std::exception {
public:
  explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
  const QString &message() const noexcept { return m_message; }
  const char *what() const noexcept override { return m_utf8.constData(); }

private:
  QString m_message;
  QByteArray m_utf8;
};

} // namespace tesmo

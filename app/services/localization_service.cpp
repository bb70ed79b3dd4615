/*
 * Hands out the one English string table under its locale code and resolves the app's locale,
 * which comes out as English on every path.
 */
#include "services/localization_service.h"

#include "cache/cache_datasource.h"
#include "core/locales/translate.h"

namespace tolvane {

QString appLocaleLabel(AppLocale locale) {
  switch (locale) {
    case AppLocale::english:
      return QStringLiteral("English");
  }
  // Only a value outside the enum gets here; it still needs a label to return.
  return QStringLiteral("English");
}

QMap<QString, QHash<QString, QString>> LocalizationService::keys() const {
  return {{QString::fromLatin1(kLocaleCode), englishTable()}};
}

AppLocale LocalizationService::currentLocale() const {
  const auto stored = CacheDatasource::instance().read(QStringLiteral("locale"));
  if (stored && stored->is_string() && stored->get<std::string>() == "English") return AppLocale::english;
  return AppLocale::english;
}

}  // namespace tolvane

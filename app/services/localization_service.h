#pragma once

// The translation provider of the root view: one language, English (United States).

#include <QHash>
#include <QMap>
#include <QString>

namespace tolvane {

enum class AppLocale { english };

QString appLocaleLabel(AppLocale locale);

class LocalizationService {
 public:
  static constexpr const char* kLocaleCode = "en_US";

  // Locale code to that language's table.
  QMap<QString, QHash<QString, QString>> keys() const;
  // The language stored under "locale"; English whatever is stored, as it is the only one.
  AppLocale currentLocale() const;
};

}  // namespace tolvane

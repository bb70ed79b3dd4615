/*
 * Composes the label's text once, in the constructor, so the application's version must be set
 * before the label is created.
 */
#include "presentation/widgets/app_version_label.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include "core/locales/translate.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/palette.h"

namespace tolvane {

QString AppVersionLabel::displayVersion(const QString& raw) {
  QString version = raw.trimmed();
  static const QRegularExpression trailingZero(QStringLiteral("^(\\d+\\.\\d+)\\.0$"));
  version.replace(trailingZero, QStringLiteral("\\1"));
  return version.isEmpty() ? QStringLiteral("2.0") : version;
}

AppVersionLabel::AppVersionLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setFont(themeFont(12));
  setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  setText(translate(QStringLiteral("appVersion")) + QLatin1Char(' ') +
          displayVersion(QCoreApplication::applicationVersion()));
}

}  // namespace tolvane

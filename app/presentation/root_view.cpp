#include "presentation/root_view.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tolvane {

RootView::RootView(QWidget* parent) : QStackedWidget(parent) {
  setObjectName(QStringLiteral("RootView"));
  auto* placeholder = new QLabel(QStringLiteral("Tolvane"), this);
  placeholder->setAlignment(Qt::AlignCenter);
  addWidget(placeholder);
}

void RootView::showStartupError(const QString& message) {
  auto* label = new QLabel(this);
  label->setObjectName(QStringLiteral("StartupError"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setMargin(32);
  label->setText(QStringLiteral("Tolvane could not start.\n\n") + message);
  setCurrentIndex(addWidget(label));
}

}  // namespace tolvane

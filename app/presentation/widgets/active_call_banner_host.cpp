/*
 * Puts the page in a vertical layout without margins, which makes it a child of the host and lets
 * it fill it.
 */
#include "presentation/widgets/active_call_banner_host.h"

#include <QVBoxLayout>

namespace tolvane {

ActiveCallBannerHost::ActiveCallBannerHost(QWidget* page, QWidget* parent) : QWidget(parent), page_(page) {
  setObjectName(QStringLiteral("ActiveCallBannerHost"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(page_);
}

}  // namespace tolvane

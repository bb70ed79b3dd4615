/*
 * Builds the flat back arrow that asks the controller to minimize the call; the parent passed in
 * owns the button.
 */
#include "presentation/screens/call/minimize_button.h"

#include "core/locales/translate.h"
#include "presentation/screens/call/call_controller.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"

#include <QPushButton>

namespace tolvane {

QPushButton* makeMinimizeButton(CallController& controller, QWidget* parent) {
  auto* back = new QPushButton(icons::icon(icons::arrowBack, palette::white()), QString(), parent);
  back->setObjectName(QStringLiteral("CallBack"));
  back->setFlat(true);
  back->setToolTip(translate(QStringLiteral("Back")));
  // The controller is also the connection's context object, so Qt drops the connection when it is
  // destroyed and the captured reference is not used after that.
  QObject::connect(back, &QPushButton::clicked, &controller, [&controller] { controller.minimizeCall(); });
  return back;
}

}  // namespace tolvane

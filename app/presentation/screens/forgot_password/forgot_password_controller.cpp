/*
 * Carries one e-mail address from the route argument to the backend's password reset request,
 * shows the outcome as a toast and leaves the page only after the request succeeded.
 */
#include "presentation/screens/forgot_password/forgot_password_controller.h"

#include <QPointer>

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "presentation/navigation/navigator.h"
#include "presentation/navigation/routes.h"
#include "core/utils/validation_utils.h"
#include "presentation/bindings/account_services.h"
#include "presentation/widgets/toast.h"

namespace tolvane {

ForgotPasswordController::ForgotPasswordController(AccountServices& accounts, QObject* parent)
    : QObject(parent), accounts_(accounts) {}

void ForgotPasswordController::applyRouteEmail() {
  Navigator* nav = Navigator::main();
  const QVariant args = nav ? nav->currentArguments() : QVariant();
  email.set(args.typeId() == QMetaType::QString ? args.toString().trimmed() : QString());
}

void ForgotPasswordController::goBackToSignIn() {
  goBack();
}

QCoro::Task<> ForgotPasswordController::submit(std::function<std::optional<bool>()> validateForm) {
  if (isSubmitting()) co_return;
  // The controller may be deleted while the reply is awaited, so self is tested before members are
  // touched; the toasts need no controller and appear either way.
  QPointer<ForgotPasswordController> self(this);
  const QString trimmed = email().trimmed();
  email.set(trimmed);
  // A missing validateForm, or one that gives no answer, counts as a failed check, so nothing is
  // sent without a positive verdict.
  const std::optional<bool> valid = validateForm ? validateForm() : std::nullopt;
  if (!valid.value_or(false)) {
    // The address check words the message when it objects; otherwise the general text is shown.
    Toast::error(ValidationUtils::checkEmail(trimmed).value_or(translate(QStringLiteral("Please fill all fields"))));
    co_return;
  }
  isSubmitting.set(true);
  std::optional<QString> failure;
  try {
    const QString answer = co_await accounts_.forgotPassword(trimmed);
    if (self) self->isSubmitting.set(false);
    Toast::success(answer);
    if (self) goBack();
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (!failure) co_return;
  if (self) self->isSubmitting.set(false);
  Toast::error(translate(QStringLiteral("passwordResetFailed")), *failure);
}

}  // namespace tolvane

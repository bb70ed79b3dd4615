/*
 * Builds the e-mail card and ties it to the controller in both directions: typed text goes into
 * the controller's email, while changes of email and isSubmitting come back to the field and the
 * button. Sending and going back are left to the controller, and the handlers do nothing once it
 * is deleted.
 */
#include "presentation/screens/forgot_password/forgot_password_screen.h"

#include <QVBoxLayout>

#include "core/locales/translate.h"
#include "core/utils/validation_utils.h"
#include "presentation/screens/auth_page/auth_card_page.h"
#include "presentation/screens/forgot_password/forgot_password_controller.h"
#include "presentation/widgets/app_text_field.h"
#include "presentation/widgets/primary_button.h"

namespace tolvane {

ForgotPasswordScreen::ForgotPasswordScreen(ForgotPasswordController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("ForgotPasswordScreen"));
  // Runs before the field is wired up below, so the route's address is already in email when the
  // watcher is attached.
  controller->applyRouteEmail();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* page = new AuthCardPage({.logoHeight = 38}, this);
  layout->addWidget(page);
  page->setTitle(translate(QStringLiteral("forgotPasswordTitle")));
  page->setSubtitle(translate(QStringLiteral("forgotPasswordSubtitle")));
  page->setBackButton(translate(QStringLiteral("Cancel")), [this] {
    if (controller_) controller_->goBackToSignIn();
  });

  FieldDecoration decoration = inputDecorationTheme();
  decoration.labelText = translate(QStringLiteral("Email Address"));
  email_ = new AppTextField(decoration, page->card());
  email_->setObjectName(QStringLiteral("EmailField"));
  email_->input()->setValidator(trimEdges());
  email_->setValidator([](const QString& text) { return ValidationUtils::checkEmail(text); });
  page->cardLayout()->addWidget(email_);
  send_ = new PrimaryButton(translate(QStringLiteral("Send")), page->card());
  send_->setObjectName(QStringLiteral("SendButton"));
  page->cardLayout()->addSpacing(4);
  page->cardLayout()->addWidget(send_);

  watch(
      &controller->email, this,
      [this] {
        // The comparison ends the loop between field and controller: typing sets email, which
        // leads back here with equal text, and a needless setText would move the cursor to the
        // end.
        if (controller_ && email_->text() != controller_->email()) email_->setText(controller_->email());
      },
      true);
  connect(email_->input(), &QLineEdit::textChanged, this, [this](const QString& text) {
    if (controller_) controller_->email.set(text);
  });
  watch(
      &controller->isSubmitting, this,
      [this] {
        if (controller_) send_->setLoading(controller_->isSubmitting());
      },
      true);
  auto submit = [this] {
    // The check captures the screen, which is sound because submit calls it before its first
    // co_await, while the screen still exists.
    if (controller_) controller_->submit([this] { return std::optional<bool>(email_->validate()); });
  };
  connect(send_, &PrimaryButton::clicked, this, submit);
  connect(email_, &AppTextField::submitted, this, submit);
}

}  // namespace tolvane

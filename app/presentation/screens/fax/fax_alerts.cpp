/*
 * Shows the fax screens' failures as toasts and asks before a fax is deleted. confirmFaxDelete()
 * builds a dialog card, hands it to the main overlay and suspends until the overlay's handle
 * reports it closed. The buttons do nothing but close the handle, with or without the delete code,
 * and the coroutine turns that result into its bool.
 */
#include "presentation/screens/fax/fax_alerts.h"

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "presentation/navigation/overlay.h"
#include "core/utils/toast_presenter.h"
#include "presentation/theme/app_theme.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tolvane {
namespace {

// The dialog's result for Delete. It must not be 0, because a QVariant that holds no number
// converts to 0 and has to read as a refusal.
constexpr int kDelete = 1;

QPushButton* dialogButton(const QString& label, QColor color, const char* name, QWidget* parent) {
  auto* button = new QPushButton(label, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setCursor(Qt::PointingHandCursor);
  button->setFlat(true);
  button->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 600; padding: 6px 12px; border: none; }")
                            .arg(color.name(QColor::HexArgb)));
  return button;
}

}  // namespace

// The cast gives null for any other type of exception, which then takes the general path, as does
// a DataException with a code other than 429.
void toastFaxError(const std::exception& failure, const QString& title) {
  const auto* data = dynamic_cast<const DataException*>(&failure);
  if (data && data->code() == 429) {
    ToastPresenter::current().error(translate(QStringLiteral("tooManyRequests")));
    return;
  }
  ToastPresenter::current().error(title, describeException(failure));
}

// The texts are taken by value, so the coroutine's frame owns them while it waits. With no main
// overlay there is no way to ask, and the answer is no.
QCoro::Task<bool> confirmFaxDelete(QString body, QString title) {
  Overlay* overlay = Overlay::main();
  if (!overlay) co_return false;
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("FaxDeleteDialog"));
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(QStringLiteral("#FaxDeleteDialog { background: %1; border-radius: 16px; } QLabel { color: white; }")
                          .arg(palette::surface().name()));
  card->setMaximumWidth(420);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(20, 18, 20, 14);
  column->setSpacing(12);
  auto* heading = new QLabel(title, card);
  heading->setFont(themeFont(17, 700));
  auto* text = new QLabel(body, card);
  text->setWordWrap(true);
  column->addWidget(heading);
  column->addWidget(text);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = dialogButton(translate(QStringLiteral("Cancel")), palette::white(), "FaxDeleteCancel", card);
  auto* confirm = dialogButton(translate(QStringLiteral("delete")), palette::argb(0xFFFF5D5D), "FaxDeleteConfirm", card);
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  column->addLayout(buttons);
  // Shared by the two button callbacks and the coroutine. The card is the context of both
  // connections, so they end with it.
  auto handle = std::make_shared<OverlayHandle>(overlay->showDialog(card, true));
  QObject::connect(cancel, &QPushButton::clicked, card, [handle] { handle->close(); });
  QObject::connect(confirm, &QPushButton::clicked, card, [handle] { handle->close(kDelete); });
  const QVariant answer = co_await handle->closed();
  co_return answer.toInt() == kDelete;
}

}  // namespace tolvane

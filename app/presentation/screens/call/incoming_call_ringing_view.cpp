/*
 * Builds the ringing page once in the constructor and fills it in from the controller in
 * refresh(). Nothing here watches the controller, so the owner has to call refresh() before the
 * first showing and after each change of the offer or the mode. Clicks go the other way, straight
 * to the controller, and do not alter the widgets themselves. A set-up error switches the page as
 * a whole: the error box replaces the spinner, Silence and Accept.
 */
#include "presentation/screens/call/incoming_call_ringing_view.h"

#include "core/locales/translate.h"
#include "presentation/screens/call/call_controller.h"
#include "presentation/screens/call/minimize_button.h"
#include "presentation/screens/call/ripple_avatar.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/round_button.h"
#include "presentation/widgets/text_button.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvane {
namespace {

constexpr int kActionDiameter = 72;

// A round answer or hang-up button with its caption; drawn faint and deaf to taps while disabled.
class RoundAction : public RoundButton {
 public:
  // The height is the 72px circle, an 8px gap and 22px for the caption: 102 in all. The extra 24px
  // of width leaves room for captions wider than the circle.
  RoundAction(char32_t icon, QColor colour, QWidget* parent) : RoundButton(parent), icon_(icon), colour_(colour) {
    setFixedSize(kActionDiameter + 24, kActionDiameter + 30);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so the disc, glyph and caption all fade together.
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    const QRectF circle((width() - kActionDiameter) / 2.0, 0, kActionDiameter, kActionDiameter);
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawEllipse(circle);
    drawGlyph(p, circle, icon_, 32, Qt::white);
    QFont caption = font();
    caption.setPixelSize(13);
    caption.setWeight(QFont::DemiBold);
    p.setFont(caption);
    p.drawText(QRectF(0, kActionDiameter + 8, width(), 22), Qt::AlignHCenter | Qt::AlignTop, text());
  }

 private:
  char32_t icon_;
  QColor colour_;
};

QLabel* plainLabel(QWidget* parent, const char* name, const QString& style) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  // Names and numbers come from the calling side, so text that looks like markup must be shown
  // literally.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setStyleSheet(style + QStringLiteral(" background: transparent;"));
  return label;
}

// Returns the first text that has more than whitespace, already trimmed, or an empty string when
// there is none.
QString firstNonBlank(std::initializer_list<QString> texts) {
  for (const QString& text : texts)
    if (!text.trimmed().isEmpty()) return text.trimmed();
  return {};
}

}  // namespace

IncomingCallRingingView::IncomingCallRingingView(CallController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("IncomingCallRingingView"));
  // A QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#IncomingCallRingingView { background: %1; }").arg(palette::argb(0xFF070D14).name()));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  outer->addWidget(scroll);
  // Created without a parent because setWidget() hands its ownership to the scroll area.
  auto* body = new QWidget;
  scroll->setWidget(body);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 12, 24, 32);
  column->setSpacing(8);

  back_ = makeMinimizeButton(controller_, body);
  column->addWidget(back_, 0, Qt::AlignLeft);
  // This stretch and the one after Silence share the spare height, keeping the caller block
  // between the back arrow at the top and the actions at the bottom.
  column->addStretch(1);

  avatar_ = new RippleAvatar(QString(), 120, body);
  column->addWidget(avatar_, 0, Qt::AlignHCenter);
  heading_ = plainLabel(body, "RingingHeading",
                        QStringLiteral("color: %1; font-size: 14px; font-weight: 600; letter-spacing: 1px;")
                            .arg(palette::success().name()));
  name_ = plainLabel(body, "RingingName", QStringLiteral("color: white; font-size: 30px; font-weight: 700;"));
  number_ = plainLabel(body, "RingingNumber", QStringLiteral("color: rgba(255,255,255,0.7); font-size: 16px;"));
  status_ = plainLabel(body, "RingingStatus", QStringLiteral("color: rgba(255,255,255,0.8); font-size: 15px;"));
  for (QLabel* label : {heading_, name_, number_, status_}) column->addWidget(label);

  // A fixed 40px holder around the loader: hiding only the loader keeps its space, so the page
  // does not jump when connecting begins.
  spinner_ = new QWidget(body);
  spinner_->setFixedSize(40, 40);
  loader_ = new Loader(40, palette::white(), spinner_);
  loader_->setObjectName(QStringLiteral("RingingSpinner"));
  column->addWidget(spinner_, 0, Qt::AlignHCenter);

  errorBox_ = new QWidget(body);
  auto* errorColumn = new QVBoxLayout(errorBox_);
  errorColumn->setContentsMargins(0, 0, 0, 0);
  error_ = plainLabel(errorBox_, "RingingError",
                      QStringLiteral("color: %1; font-size: 14px;").arg(palette::argb(0xFFFF5D5D).name()));
  retry_ = makeTextButton(translate(QStringLiteral("Try Again")), palette::white(), errorBox_);
  retry_->setObjectName(QStringLiteral("RingingRetry"));
  connect(retry_, &QPushButton::clicked, this, [this] { controller_.retryIncomingConnection(); });
  errorColumn->addWidget(error_);
  errorColumn->addWidget(retry_, 0, Qt::AlignHCenter);
  column->addWidget(errorBox_);

  silence_ = makeTextButton(translate(QStringLiteral("Silence")), palette::white(), body);
  silence_->setObjectName(QStringLiteral("RingingSilence"));
  connect(silence_, &QPushButton::clicked, this, [this] { controller_.silenceIncomingRingtone(); });
  column->addWidget(silence_, 0, Qt::AlignHCenter);
  column->addStretch(1);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(48);
  actions->addStretch();
  // Gets no caption here, because refresh() chooses between Decline and Close.
  decline_ = new RoundAction(icons::callEnd, palette::argb(0xFFFF5D5D), body);
  decline_->setObjectName(QStringLiteral("RingingDecline"));
  accept_ = new RoundAction(icons::call, palette::success(), body);
  accept_->setObjectName(QStringLiteral("RingingAccept"));
  accept_->setText(translate(QStringLiteral("Accept")));
  // The same handler serves the button when it reads Close, so closing a failed call also goes
  // through rejectCall().
  connect(decline_, &QAbstractButton::clicked, this, [this] { controller_.rejectCall(); });
  connect(accept_, &QAbstractButton::clicked, this, [this] { controller_.answerCall(); });
  actions->addWidget(decline_);
  actions->addWidget(accept_);
  actions->addStretch();
  column->addLayout(actions);
}

// isHidden() reads each widget's own flag, so the answer does not depend on the window being on
// screen, as isVisible() would.
bool IncomingCallRingingView::isSpinnerShown() const { return !spinner_->isHidden() && !loader_->isHidden(); }

void IncomingCallRingingView::refresh() {
  const CallScreenMode mode = controller_.mode();
  const IncomingCallOffer& offer = controller_.incoming();
  // The presence of an error decides, even if its text is empty.
  const bool failed = offer.setupError.has_value();
  const bool hasQueue = offer.queueName && !offer.queueName->trimmed().isEmpty();
  // With a queue the offer's heading is used in both places: heading and, by default, status. The
  // two are then equal and the status line is hidden below, so it appears only for a failure or
  // while connecting.
  const QString heading = hasQueue ? offer.heading : translate(QStringLiteral("Incoming Call"));
  QString status;
  if (failed)
    status = controller_.statusText();
  else if (mode.connectingAnswer)
    status = translate(QStringLiteral("Connecting call..."));
  else
    status = hasQueue ? offer.heading : controller_.statusText();

  const QString callerNumber = offer.callerNumber.value_or(QString()).trimmed();
  // The controller's name goes first, then the offer's, then the bare number; blank entries are
  // skipped.
  QString name = firstNonBlank({controller_.remoteDisplay(), offer.callerDisplay, callerNumber});
  if (name.isEmpty()) name = translate(QStringLiteral("Unknown"));

  avatar_->setName(name);
  heading_->setText(heading);
  name_->setText(name);
  number_->setText(callerNumber);
  // When the number already serves as the name, as for a caller known only as 204, it is not shown
  // twice.
  number_->setVisible(!callerNumber.isEmpty() && callerNumber != name);
  status_->setText(status);
  status_->setVisible(!status.isEmpty() && status != heading);

  // Once an answer or a decline is queued, Accept goes faint and stops taking clicks, while
  // Decline stays enabled.
  const bool canAnswer = !failed && !offer.isAnsweringQueued() && !offer.isDecliningQueued();
  loader_->setVisible(mode.connectingAnswer && !failed);
  // The holder goes away only on failure, which gives its space to the error box; otherwise it
  // stays even with the loader hidden.
  spinner_->setVisible(!failed);
  errorBox_->setVisible(failed);
  error_->setText(offer.setupError.value_or(QString()));
  silence_->setVisible(!failed);
  silence_->setText(translate(offer.ringtoneSilenced ? QStringLiteral("Silenced") : QStringLiteral("Silence")));
  // Silencing is one-way on this page: after it the button only reports the state.
  silence_->setEnabled(!offer.ringtoneSilenced);
  decline_->setText(translate(failed ? QStringLiteral("Close") : QStringLiteral("Decline")));
  accept_->setVisible(!failed);
  accept_->setEnabled(canAnswer);
  back_->setVisible(controller_.canMinimizeCall());
}

}  // namespace tolvane

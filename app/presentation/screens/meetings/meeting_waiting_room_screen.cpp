/*
 * Shows a guest the waiting page and turns three ways out, the button, Escape and the window's
 * back action, into the same private leave(). That method asks the controller to leave unless it
 * is gone or already leaving. In return the controller's isLeaving flag drives the button, so the
 * page keeps no state of its own about the leaving.
 */
#include "presentation/screens/meetings/meeting_waiting_room_screen.h"

#include "core/locales/translate.h"
#include "presentation/navigation/navigator.h"
#include "presentation/screens/meetings/meeting_waiting_room_controller.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/primary_button.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// The round badge with the spinner turning inside it.
class WaitingBadge : public QWidget {
 public:
  explicit WaitingBadge(QWidget* parent) : QWidget(parent) {
    setFixedSize(96, 96);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Loader(40, palette::accent(), this), 0, Qt::AlignCenter);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette::withOpacity(palette::accent(), 0.35), 2));
    p.setBrush(palette::raisedSurface());
    // The pen is 2 wide and centred on the outline, so half of it falls outside. Pulling the
    // rectangle in by 1 on each side keeps the ring whole: a 94 wide ellipse in the 96 wide
    // widget.
    p.drawEllipse(rect().adjusted(1, 1, -1, -1));
  }
};

QLabel* centredLine(const QString& text, int size, int weight, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Without this QLabel guesses the format, and a text holding markup would be rendered instead of
  // shown as written.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setFont(themeFont(size, weight));
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, color);
  label->setPalette(colours);
  return label;
}

}  // namespace

MeetingWaitingRoomScreen::MeetingWaitingRoomScreen(MeetingWaitingRoomController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller) {
  setObjectName(QStringLiteral("MeetingWaitingRoomScreen"));
  // Lets the page itself take keyboard focus, which keyPressEvent needs to see Escape.
  setFocusPolicy(Qt::StrongFocus);
  // Goes with the backBlocked connection at the end of this constructor, where the back action is
  // answered with leave().
  Navigator::setBlocksBack(this, true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->setSpacing(0);
  layout->addStretch(1);
  layout->addWidget(new WaitingBadge(this), 0, Qt::AlignHCenter);
  layout->addSpacing(28);
  layout->addWidget(centredLine(translate(QStringLiteral("waitingForHost")), 22, 700, palette::white(), this));
  layout->addSpacing(10);
  layout->addWidget(
      centredLine(translate(QStringLiteral("waitingForHostHint")), 14, 400, palette::blueGrey100(), this));
  layout->addSpacing(6);
  layout->addWidget(centredLine(translate(QStringLiteral("pleaseWait")), 13, 400, palette::muted(), this));
  layout->addStretch(1);
  leave_ = new PrimaryButton(translate(QStringLiteral("leaveMeeting")), this);
  leave_->setObjectName(QStringLiteral("WaitingRoomLeave"));
  layout->addWidget(leave_);
  connect(leave_, &QAbstractButton::clicked, this, &MeetingWaitingRoomScreen::leave);

  watch(&controller.isLeaving, this, [this] {
    if (!controller_) return;
    leave_->setLoading(controller_->isLeaving());
    leave_->setEnabled(!controller_->isLeaving());
  }, true);

  // The window's back action leaves the waiting room instead of only closing the page.
  if (Navigator* navigator = Navigator::main()) {
    connect(navigator, &Navigator::backBlocked, this, [this](QWidget* page) {
      // The navigator reports blocked pages of every kind here, so other pages' signals are passed
      // over.
      if (page == this) leave();
    });
  }
}

void MeetingWaitingRoomScreen::leave() {
  // Repeated clicks, Escape presses and back actions end here once a leave is under way, so the
  // controller gets one request at a time.
  if (controller_ && !controller_->isLeaving()) controller_->leaveWaitingRoom();
}

void MeetingWaitingRoomScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    leave();
    return;
  }
  // Other keys go to the base class, which leaves them unaccepted so that a parent can still use
  // them.
  QWidget::keyPressEvent(event);
}

void MeetingWaitingRoomScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette::seed());
}

}  // namespace tolvane

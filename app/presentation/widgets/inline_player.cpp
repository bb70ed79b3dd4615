/*
 * Shows the playback state of one row and passes taps and seeks back to the owner. Each refresh
 * asks `look_` for a snapshot and writes it to the button, slider and time label; the constructor
 * does so once itself, so `look` must be callable by then. Slider values are milliseconds.
 */
#include "presentation/widgets/inline_player.h"

#include "presentation/theme/icons.h"
#include "presentation/widgets/loading_indicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStackedLayout>
#include <QToolButton>

#include <algorithm>

namespace tolvane {

namespace {

constexpr char32_t kPlay = 0xE037;
constexpr char32_t kPause = 0xE034;

}  // namespace

InlinePlayer::InlinePlayer(std::function<InlinePlayerLook()> look, std::function<void()> onToggle,
                           std::function<void(std::chrono::milliseconds)> onSeek, QWidget* parent)
    : QWidget(parent), look_(std::move(look)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  // A box of the button's size holds the button and the spinner: a bare stacked layout is squeezed by
  // the slider beside it.
  auto* box = new QWidget(this);
  box->setFixedSize(36, 36);
  button_ = new QToolButton(box);
  button_->setFixedSize(36, 36);
  button_->setIconSize(QSize(20, 20));
  button_->setCursor(Qt::PointingHandCursor);
  // Half of 36 as radius makes the box a circle; the spinner uses the same so that switching keeps
  // the disc.
  button_->setStyleSheet(QStringLiteral("QToolButton { background: #A100FF; border-radius: 18px; }"));
  spinner_ = new Loader(20, Qt::white, box);
  spinner_->setFixedSize(36, 36);
  spinner_->setStyleSheet(QStringLiteral("background: #A100FF; border-radius: 18px;"));
  stack_ = new QStackedLayout(box);
  stack_->addWidget(button_);
  stack_->addWidget(spinner_);
  row->addWidget(box);
  slider_ = new QSlider(Qt::Horizontal, this);
  row->addWidget(slider_, 1);
  time_ = new QLabel(this);
  time_->setTextFormat(Qt::PlainText);
  QFont f = time_->font();
  f.setPixelSize(12);
  time_->setFont(f);
  QPalette pal = time_->palette();
  pal.setColor(QPalette::WindowText, QColor(0x7A, 0x81, 0x94));
  time_->setPalette(pal);
  row->addWidget(time_);
  connect(button_, &QToolButton::clicked, this, std::move(onToggle));
  // sliderMoved is emitted while the handle is dragged, not by the setValue in refresh(), so
  // showing progress does not seek.
  connect(slider_, &QSlider::sliderMoved, this, [this, seek = std::move(onSeek)](int ms) {
    if (look_().current) seek(std::chrono::milliseconds(ms));
  });
  refresh();
}

// Index 1 is the spinner, by the order of the addWidget calls above.
bool InlinePlayer::showsSpinner() const { return stack_->currentIndex() == 1; }

void InlinePlayer::refresh() {
  const InlinePlayerLook look = look_();
  stack_->setCurrentIndex(look.current && look.starting ? 1 : 0);
  button_->setIcon(icons::icon(look.current && look.playing ? kPause : kPlay, Qt::white, 20));
  // Until the length is known the slider has a maximum of 1 and sits at its end while playing.
  const int maximum = look.current && look.duration.count() > 0 ? static_cast<int>(look.duration.count()) : 1;
  // The maximum goes first, since setValue clamps to the current range.
  slider_->setMaximum(maximum);
  // A handle being dragged is left alone, or each refresh would pull it back. The clamp keeps the
  // value in range: position 5200 of 5000 shows as 5000.
  if (!slider_->isSliderDown())
    slider_->setValue(look.current ? std::clamp(static_cast<int>(look.position.count()), 0, maximum) : 0);
  time_->setText(look.timeText);
}

}  // namespace tolvane

/*
 * Builds a scrolling column of logo, title, subtitle and card over a painted backdrop; a screen
 * fills the card through cardLayout(). What depends on the window's size is set in resizeEvent:
 * the height of the dark band and the width of the card. The back button is a child of the page
 * and not of the scrolled column, so it stays in place while the content scrolls.
 */
#include "presentation/screens/auth_page/auth_card_page.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/image_widget.h"

namespace tolvane {

// Paints the band behind the content: dark across the upper half of what is visible, a light page below.
class AuthCardPage::Backdrop : public QWidget {
 public:
  Backdrop(bool dark, QWidget* parent) : QWidget(parent), dark_(dark) {}
  // Set by the page's resizeEvent, and zero until the first one. It has no effect on a dark page,
  // which is filled whole.
  int bandHeight = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (dark_) {
      p.fillRect(rect(), palette::background());
      return;
    }
    p.fillRect(rect(), palette::argb(0xFFEEF1F5));
    // Painted over the light fill, so the order of the two calls matters.
    p.fillRect(QRect(0, 0, width(), bandHeight), palette::background());
  }

 private:
  bool dark_;
};

namespace {

// The rounded panel under the card's contents. The light variant has no outline; the dark one gets
// a faint white line to set it off from the dark page.
class Card : public QWidget {
 public:
  Card(bool light, QWidget* parent) : QWidget(parent), light_(light) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(light_ ? Qt::NoPen : QPen(palette::withOpacity(palette::white(), 0.08), 1));
    p.setBrush(light_ ? palette::card() : palette::surface());
    // The half-pixel inset keeps the one-pixel outline inside the widget: at a width of 400 the
    // rectangle runs from 0.5 to 399.5 and the line covers 0 to 400.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
  }

 private:
  bool light_;
};

}  // namespace

AuthCardPage::AuthCardPage(Options options, QWidget* parent)
    : QWidget(parent), options_(options), scroll_(new QScrollArea(this)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll_);
  // Lets the backdrop grow with the viewport, which gives the column's stretches room to share
  // out; when the content needs more height, the page scrolls.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Created without a parent because setWidget takes ownership of it.
  backdrop_ = new Backdrop(options.darkPage, nullptr);
  scroll_->setWidget(backdrop_);

  auto* column = new QVBoxLayout(backdrop_);
  column->setContentsMargins(24, 32, 24, 32);
  column->setSpacing(0);
  // With the stretch of 3 at the end, spare height is split 2 to 3, so the content sits a little
  // above the middle: of 100 spare pixels, about 40 go above and 60 below.
  column->addStretch(2);

  auto* logo = new ImageWidget(QStringLiteral("assets/images/logo.svg"), 0, options.logoHeight, {}, backdrop_);
  logo->setObjectName(QStringLiteral("Logo"));
  column->addWidget(logo, 0, Qt::AlignHCenter);
  column->addSpacing(18);

  title_ = new QLabel(backdrop_);
  title_->setObjectName(QStringLiteral("Title"));
  title_->setTextFormat(Qt::PlainText);
  title_->setAlignment(Qt::AlignCenter);
  title_->setWordWrap(true);
  title_->setFont(themeFont(26, 700));
  title_->setStyleSheet(QStringLiteral("color: white;"));
  column->addWidget(title_);
  column->addSpacing(6);
  subtitle_ = new QLabel(backdrop_);
  subtitle_->setObjectName(QStringLiteral("Subtitle"));
  subtitle_->setTextFormat(Qt::PlainText);
  subtitle_->setAlignment(Qt::AlignCenter);
  subtitle_->setWordWrap(true);
  subtitle_->setFont(themeFont(14));
  subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::argb(0xFFB4BBCB).name()));
  column->addWidget(subtitle_);
  column->addSpacing(26);

  card_ = new Card(options.lightCard, backdrop_);
  card_->setObjectName(QStringLiteral("Card"));
  card_->setMaximumWidth(options.cardWidth);
  // The Maximum policy keeps the card from growing taller than its contents ask for.
  card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  auto* shadow = new QGraphicsDropShadowEffect(card_);
  shadow->setBlurRadius(40);
  shadow->setOffset(0, 12);
  shadow->setColor(QColor(10, 20, 35, 70));
  card_->setGraphicsEffect(shadow);
  cardLayout_ = new QVBoxLayout(card_);
  cardLayout_->setContentsMargins(28, 28, 28, 24);
  cardLayout_->setSpacing(12);
  // Centred between stretches, not by alignment: the column would ask an aligned card for its height at the
  // column's whole width, where its wrapped texts take fewer lines than at the card's own width, and the
  // card's contents would then be squeezed over each other.
  auto* cardRow = new QHBoxLayout();
  cardRow->addStretch(1);
  cardRow->addWidget(card_);
  cardRow->addStretch(1);
  column->addLayout(cardRow);
  column->addStretch(3);
}

void AuthCardPage::setTitle(const QString& title) {
  title_->setText(title);
}

void AuthCardPage::setSubtitle(const QString& subtitle) {
  subtitle_->setText(subtitle);
  // A hidden label takes no height in the column, but the fixed spacings around it remain.
  subtitle_->setVisible(!subtitle.isEmpty());
}

QToolButton* AuthCardPage::setBackButton(const QString& tooltip, std::function<void()> onBack) {
  if (!back_) {
    back_ = new QToolButton(this);
    back_->setObjectName(QStringLiteral("BackButton"));
    back_->setAutoRaise(true);
    back_->setCursor(Qt::PointingHandCursor);
    back_->setIcon(icons::icon(icons::arrowBack, Qt::white, 22));
    back_->setIconSize(QSize(22, 22));
    back_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 18px; padding: 7px; }"
                       "QToolButton:hover { background: rgba(255,255,255,25); }"));
    // Placed by hand because no layout manages the button.
    back_->setGeometry(16, 16, 36, 36);
  }
  back_->setToolTip(tooltip);
  // The button shows only an icon, so the accessible name gives screen readers something to
  // announce.
  back_->setAccessibleName(tooltip);
  connect(back_, &QToolButton::clicked, this, [onBack] { onBack(); });
  // A child added to a page that is already visible stays hidden until shown, and raise puts it
  // above the scroll area.
  back_->show();
  back_->raise();
  return back_;
}

void AuthCardPage::resizeEvent(QResizeEvent*) {
  // Half of the page's height, not of the backdrop's, which can be taller when the content
  // scrolls.
  backdrop_->bandHeight = height() / 2;
  // The 48 is the column's left and right margins of 24 each. With a card width of 400, a page
  // 1000 wide gives 400, one 300 wide gives 252, and one narrower than 48 gives 0. Without this
  // minimum the stretches on both sides would take the spare width and leave the card at the width
  // of its contents.
  card_->setMinimumWidth(std::min(options_.cardWidth, std::max(0, width() - 48)));
  if (back_) back_->raise();
}

}  // namespace tolvane

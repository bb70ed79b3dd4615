/*
 * Fills a widget with one centred column: the icon on its disc, then whichever texts are not
 * empty, then a refresh button if a callback was given. All of it happens in the constructor and
 * the options are not kept, so different content needs a new widget. Equal stretches at both ends
 * hold the column in the vertical middle.
 */
#include "presentation/widgets/empty_content.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/locales/translate.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/text_button.h"

namespace tolvane {
namespace {

// The icon at 48, a dark filled disc behind the outlined glyph.
class EmptyPicture : public QWidget {
 public:
  EmptyPicture(char32_t icon, QColor color, QWidget* parent) : QWidget(parent), icon_(icon), color_(color) {
    setFixedSize(72, 72);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette::withOpacity(palette::raisedSurface(), 0.9));
    // The 72 by 72 box less 4 on each side leaves a 64 disc, drawn before the glyph so that it
    // stays behind.
    p.drawEllipse(rect().adjusted(4, 4, -4, -4));
    p.setFont(icons::font(48));
    p.setPen(color_);
    p.drawText(rect(), Qt::AlignCenter, icons::glyph(icon_));
  }

 private:
  char32_t icon_;
  QColor color_;
};

}  // namespace

EmptyContent::EmptyContent(Options options, QWidget* parent) : QWidget(parent) {
  const QColor text = options.textColor.value_or(palette::muted());
  const QColor iconColor = options.iconColor.value_or(palette::muted());
  auto* column = new QVBoxLayout(this);
  column->setSpacing(16);
  column->addStretch(1);
  column->addWidget(new EmptyPicture(options.icon, iconColor, this), 0, Qt::AlignHCenter);
  auto addText = [&](const QString& value, const QFont& font, const char* name) {
    auto* label = new QLabel(value, this);
    label->setObjectName(QLatin1String(name));
    // Plain text keeps a title or subtitle that looks like markup from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(text.name()));
    column->addWidget(label);
  };
  if (!options.title.isEmpty()) addText(options.title, themeFont(20, 700), "EmptyTitle");
  if (!options.subtitle.isEmpty()) addText(options.subtitle, themeFont(14), "EmptySubtitle");
  if (options.onRefresh) {
    const QColor buttonText = options.textColor.value_or(palette::argb(0xFFEDEFF3));
    auto* refresh = makeTextButton(translate(QStringLiteral("Refresh")), buttonText, this);
    refresh->setObjectName(QStringLiteral("EmptyRefresh"));
    // The icon falls back to the button's own text colour here, not to the muted colour the
    // picture takes.
    refresh->setIcon(icons::icon(icons::refresh, options.iconColor.value_or(buttonText), 18));
    // The callback is copied into the connection because `options` ends with the constructor.
    connect(refresh, &QPushButton::clicked, this, [fn = options.onRefresh] { fn(); });
    column->addWidget(refresh, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
}

}  // namespace tolvane
